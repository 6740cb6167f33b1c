/*
 * Tests MINPRODSPLIT through a wrapper that turns its 1-based index vectors into two groups. The
 * split is checked on a worked example, on refused inputs and ties, and on random inputs against a
 * brute-force minimum over the subsets holding the leading index. BINOMC is checked on short rows,
 * on entries past N + 1 that must stay as they were, and on the exact symmetry of a long row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace {

using namespace MATHLIB;
using IVec = platform::Vector<std::int32_t>;

struct Split {
  std::vector<int> g1, g2;
};

Split SplitOf(const std::vector<int>& values) {
  const int n = static_cast<int>(values.size());
  IVec ia(n), ix1(n, -1), ix2(n, -1);
  for (int i = 1; i <= n; ++i) ia(i) = values[static_cast<std::size_t>(i - 1)];
  // The -1 start values show that a refused call sets both counts to 0.
  int na = -1, nb = -1;
  MINPRODSPLIT(ia, n, ix1, na, ix2, nb);
  Split s;
  for (int i = 1; i <= na; ++i) s.g1.push_back(ix1(i));
  for (int i = 1; i <= nb; ++i) s.g2.push_back(ix2(i));
  return s;
}

TEST(Minprodsplit, ReferenceExample) {
  // The greedy start takes 7 · 2 · 3 = 42, at distance |20 - 42| = 22; the search then finds 7 · 3
  // = 21 at distance 19 and settles on 7 · 4.
  const Split s = SplitOf({3, 5, 2, 7, 4});  // T = 840; 7 * 4 = 28, |30 - 28| = 2
  EXPECT_EQ(s.g1, (std::vector<int>{4, 5}));
  EXPECT_EQ(s.g2, (std::vector<int>{3, 2, 1}));
}

TEST(Minprodsplit, EmptyGroupsWhenThereIsNothingToSplit) {
  EXPECT_TRUE(SplitOf({}).g1.empty());
  const Split one = SplitOf({5});
  EXPECT_TRUE(one.g1.empty() && one.g2.empty());
  // A zero makes T = 0, which fails the T ≥ 1 check.
  const Split zero = SplitOf({3, 0, 4});
  EXPECT_TRUE(zero.g1.empty() && zero.g2.empty());
  // A product beyond the double range.
  const Split huge = SplitOf(std::vector<int>(40, 2000000000));
  EXPECT_TRUE(huge.g1.empty() && huge.g2.empty());
  // Index vectors shorter than N: nothing is written.
  IVec ia(3, 2), ix1(2, -1), ix2(3, -1);
  int na = -1, nb = -1;
  MINPRODSPLIT(ia, 3, ix1, na, ix2, nb);
  EXPECT_EQ(na, 0);
  EXPECT_EQ(nb, 0);
  EXPECT_EQ(ix1(1), -1);
  EXPECT_EQ(ix2(1), -1);
}

TEST(Minprodsplit, OnesAndEqualLargestValues) {
  // With T = 1 the largest value alone already has distance 0; stable sorting puts index 2 last,
  // so index 2 leads group 1.
  EXPECT_EQ(SplitOf({1, 1}).g1, (std::vector<int>{2}));
  EXPECT_EQ(SplitOf({1, 1}).g2, (std::vector<int>{1}));
  const Split ones = SplitOf({1, 1, 1, 1});
  EXPECT_EQ(ones.g1, (std::vector<int>{4}));
  EXPECT_EQ(ones.g2, (std::vector<int>{3, 2, 1}));
  // Of two equal largest values the one with the higher index leads group 1.
  EXPECT_EQ(SplitOf({6, 2, 6, 3}).g1.front(), 3);
  EXPECT_EQ(SplitOf({6, 6}).g1, (std::vector<int>{2}));
}

TEST(Minprodsplit, BestSplitOverAllSetsHoldingTheLargest) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 2 + static_cast<int>(rng() % 10);
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int& x : v) x = 1 + static_cast<int>(rng() % 12);
    const Split s = SplitOf(v);
    // A partition of 1..n, group 2 descending, group 1 led by the (last) largest value.
    std::vector<int> all = s.g1;
    all.insert(all.end(), s.g2.begin(), s.g2.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(static_cast<int>(all.size()), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(all[static_cast<std::size_t>(i)], i + 1);
    ASSERT_FALSE(s.g2.empty());
    ASSERT_TRUE(std::is_sorted(s.g2.rbegin(), s.g2.rend()));
    // Searching from the back finds the last of the largest values; top is its offset from the
    // end, so its 1-based index is n - top.
    const int top = static_cast<int>(std::max_element(v.rbegin(), v.rend()) - v.rbegin());
    ASSERT_EQ(s.g1.front(), n - top);
    // The products are exact here (at most 12^11 < 2^53): brute force over every set that
    // holds the leading index.
    double T = 1.0;
    for (int x : v) T *= x;
    auto distance = [&](double p) { return std::fabs(T / p - p); };
    double got = 1.0;
    for (int i : s.g1) got *= v[static_cast<std::size_t>(i - 1)];
    double best = INFINITY;
    const int lead = s.g1.front() - 1;
    // A set and its complement have products p and T / p and the same distance, so the sets
    // holding the lead already cover every distance.
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
      if (!(mask & (1u << lead))) continue;
      double p = 1.0;
      for (int i = 0; i < n; ++i)
        if (mask & (1u << i)) p *= v[static_cast<std::size_t>(i)];
      best = std::min(best, distance(p));
    }
    ASSERT_EQ(distance(got), best) << "trial " << trial;
  }
}

TEST(Binomc, RowOfCoefficients) {
  platform::Vector<double> c(7, -1.0);
  BINOMC(5, c);
  EXPECT_EQ(c.std(), (std::vector<double>{1, 5, 10, 10, 5, 1, -1}));
  // N = 4 writes five entries; the sixth keeps the 1 left by the N = 5 row.
  BINOMC(4, c);
  EXPECT_EQ(c.std(), (std::vector<double>{1, 4, 6, 4, 1, 1, -1}));
  BINOMC(1, c);
  EXPECT_EQ(c(1), 1.0);
  EXPECT_EQ(c(2), 1.0);
  platform::Vector<double> d(3, -1.0);
  BINOMC(0, d);
  EXPECT_EQ(d.std(), (std::vector<double>{1, -1, -1}));
  BINOMC(-4, d);
  EXPECT_EQ(d.std(), (std::vector<double>{1, -1, -1}));
  // A row too short for N + 1 coefficients is left alone.
  platform::Vector<double> e(3, -1.0);
  BINOMC(3, e);
  EXPECT_EQ(e.std(), (std::vector<double>{-1, -1, -1}));
}

TEST(Binomc, ExactlySymmetricAndCloseToPascal) {
  platform::Vector<double> c(61);
  BINOMC(60, c);
  // Pascal's rule is applied in place from the right, so each step reads values of the previous
  // row.
  std::vector<double> pascal(61, 0.0);
  pascal[0] = 1.0;
  for (int i = 1; i <= 60; ++i)
    for (int j = i; j >= 1; --j) pascal[static_cast<std::size_t>(j)] += pascal[static_cast<std::size_t>(j - 1)];
  for (int i = 1; i <= 61; ++i) {
    // The second half is copied from the first, so the symmetry is exact, not approximate.
    EXPECT_EQ(c(i), c(62 - i));
    EXPECT_NEAR(c(i), pascal[static_cast<std::size_t>(i - 1)], 1e-14 * pascal[static_cast<std::size_t>(i - 1)]);
  }
  // The recurrence divides before it multiplies.
  double v = 60.0;
  // h = (60 + 2) / 2 = 31, so C(31) is the last entry the recurrence computes; repeating its steps
  // in the same order reproduces it bit for bit.
  for (int i = 3; i <= 31; ++i) v = (v / (i - 1)) * (60 - i + 2);
  EXPECT_EQ(c(31), v);
}

}  // namespace
