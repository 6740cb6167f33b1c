/*
 * Tests the arrangement generators and counters against independent references. GENPERM is checked
 * against a recursive swap-order enumeration, GENMULTPERM against brute-force orderings collected
 * in a sorted set, and the counters against exact 64-bit falling factorials and multinomials.
 * Tables get spare cells in a fill value, and the count starts at a value the callee must
 * overwrite, so stray writes and unset counts show. Refused calls must set the count to 0 and
 * write nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;
using IVec = platform::Vector<std::int32_t>;

IVec Values(const std::vector<int>& v) {
  IVec a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

// Swap order by its recursive definition: position i takes the element at position p = i..n by
// an exchange, the later positions run through theirs, and the exchange is undone.
void SwapOrder(Row& a, int i, int k, Rows& out) {
  if (i == k) {
    // Only the first k entries form the arrangement; the rest hold the unused values in whatever
    // order the exchanges left.
    out.emplace_back(a.begin(), a.begin() + k);
    return;
  }
  for (std::size_t p = static_cast<std::size_t>(i); p < a.size(); ++p) {
    std::swap(a[static_cast<std::size_t>(i)], a[p]);
    SwapOrder(a, i + 1, k, out);
    std::swap(a[static_cast<std::size_t>(i)], a[p]);
  }
}

std::int64_t Falling(int n, int k) {
  std::int64_t p = 1;
  for (int j = 0; j < k; ++j) p *= n - j;
  return p;
}

TEST(Genperm, EveryArrangementInSwapOrder) {
  for (int n = 1; n <= 7; ++n) {
    for (int k = 1; k <= n; ++k) {
      Row a;
      for (int i = 1; i <= n; ++i) a.push_back(i);
      Rows expected;
      SwapOrder(a, 0, k, expected);
      ASSERT_EQ(static_cast<std::int64_t>(expected.size()), Falling(n, k));
      // They are the k-permutations (itertools.permutations), each once.
      EXPECT_EQ(std::set<Row>(expected.begin(), expected.end()).size(), expected.size());
      // One spare row and one spare column, filled with -1, give room past COUNT rows and k
      // columns that must keep -1; count starts at -1 so it has to be set.
      ObjectTable pp(NPERM(n, k) + 1, k + 1, -1);
      int count = -1;
      GENPERM(n, k, pp, count);
      ASSERT_EQ(count, Falling(n, k)) << n << " " << k;
      EXPECT_EQ(TableRows(pp, count, k), expected) << n << " " << k;
      EXPECT_TRUE(UntouchedOutside(pp, count, k, -1));
    }
  }
  // 12 rows is exactly NPERM(4, 2), the largest of the three calls that share this table.
  ObjectTable pp(12, 3);
  int count = 0;
  GENPERM(3, 3, pp, count);
  // The last two rows are swap order, not lexicographic: position 1 takes 3 by exchanging with
  // position 3, giving 3 2 1, and then position 2 exchanges with position 3, giving 3 1 2.
  EXPECT_EQ(TableRows(pp, count, 3), (Rows{{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 2, 1}, {3, 1, 2}}));
  GENPERM(4, 2, pp, count);
  EXPECT_EQ(TableRows(pp, count, 2), (Rows{{1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 3}, {2, 4}, {3, 2}, {3, 1}, {3, 4},
                                           {4, 2}, {4, 3}, {4, 1}}));
  GENPERM(5, 1, pp, count);
  EXPECT_EQ(TableRows(pp, count, 1), (Rows{{1}, {2}, {3}, {4}, {5}}));
}

TEST(Genperm, Refusals) {
  // Each case fails one check: k = 0, k > n, n = 0, n < 0, five rows for the six arrangements of 3
  // taken 2, one column for k = 2, n = 32768 beyond the 16-bit entries, and 13! = 6227020800,
  // which saturates NPERM.
  const struct { int n, k, rows, cols; } cases[] = {
      {3, 0, 10, 3}, {3, 4, 30, 4}, {0, 0, 10, 3}, {-1, 1, 10, 3},
      {3, 2, 5, 2}, {3, 2, 6, 1}, {32768, 1, 32768, 1}, {13, 13, 10, 13},
  };
  for (const auto& c : cases) {
    ObjectTable pp(c.rows, c.cols, 7);
    // The count starts at 99 and every cell holds 7, so a refused call must reset the count and
    // leave each cell as it was.
    int count = 99;
    GENPERM(c.n, c.k, pp, count);
    EXPECT_EQ(count, 0) << c.n << " " << c.k;
    EXPECT_TRUE(UntouchedOutside(pp, 0, 0, 7));
  }
}

TEST(Nperm, ExactCountsAndEdges) {
  // Every falling factorial here divides 20!, whose odd part 20! / 2^18 ≈ 9.28e12 is below 2^53,
  // so ENUMPERM's double products are exact and == is a fair comparison.
  for (int n = 1; n <= 20; ++n)
    for (int k = 1; k <= n; ++k) {
      const std::int64_t exact = Falling(n, k);
      EXPECT_EQ(ENUMPERM(n, k), static_cast<double>(exact));
      EXPECT_EQ(NPERM(n, k), exact < INT_MAX ? exact : kCountSaturated) << n << " " << k;
    }
  EXPECT_EQ(NPERM(5, 2), 20);
  EXPECT_EQ(NPERM(5, 5), 120);
  EXPECT_EQ(NPERM(5, 6), 0);
  EXPECT_EQ(NPERM(0, 0), 0);
  EXPECT_EQ(NPERM(5, 0), 0);
  EXPECT_EQ(ENUMPERM(5, 0), 0.0);
  EXPECT_EQ(ENUMPERM(-5, -6), 0.0);
  EXPECT_EQ(NPERM(12, 12), 479001600);
  EXPECT_EQ(NPERM(13, 13), kCountSaturated);
  EXPECT_EQ(NPERM(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(NPERM(200, 200), kCountSaturated);  // ENUMPERM is +inf
  // The largest arguments: the product is infinite long before the last factor.
  EXPECT_EQ(NPERM(INT_MAX, INT_MAX), kCountSaturated);
  EXPECT_EQ(ENUMPERM(INT_MAX, INT_MAX), std::numeric_limits<double>::infinity());
  // The exact product passes 2^53 and rounds; the expected value is the same single double
  // multiplication, so both round alike.
  EXPECT_EQ(ENUMPERM(INT_MAX, 2), 2147483647.0 * 2147483646.0);
}

TEST(Genmultperm, DistinctArrangementsInLexicographicOrder) {
  const std::vector<std::vector<int>> multisets = {
      {5}, {2, 1, 2}, {3, 1, 2}, {1, 1, 1, 1}, {4, -3, 4, 0, -3}, {1, 2, 2, 3, 3, 3}, {7, 6, 5, 4, 3, 2, 1},
      {2, 2, 1, 1, 2, 1, 3}, {-32768, 32767, 0},
  };
  for (const auto& v : multisets) {
    // Brute force: every ordering of the positions, as values, in a sorted set
    // (sympy.multiset_permutations).
    std::vector<int> idx(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) idx[i] = static_cast<int>(i);
    std::set<Row> all;
    // idx starts sorted, so next_permutation walks all n! position orders before returning false;
    // the set drops repeated rows and keeps the rest in lexicographic order.
    do {
      Row r;
      for (int i : idx) r.push_back(v[static_cast<std::size_t>(i)]);
      all.insert(r);
    } while (std::next_permutation(idx.begin(), idx.end()));
    const Rows expected(all.begin(), all.end());
    const int n = static_cast<int>(v.size());
    EXPECT_EQ(NMULTPERM(Values(v), n), static_cast<int>(expected.size()));
    ObjectTable ss(static_cast<int>(expected.size()) + 2, n + 1, -1);
    int count = -1;
    GENMULTPERM(Values(v), n, ss, count);
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    EXPECT_EQ(TableRows(ss, count, n), expected);
    EXPECT_TRUE(UntouchedOutside(ss, count, n, -1));
  }
  ObjectTable ss(3, 3);
  int count = 0;
  GENMULTPERM(Values({2, 1, 2}), 3, ss, count);
  EXPECT_EQ(TableRows(ss, count, 3), (Rows{{1, 2, 2}, {2, 1, 2}, {2, 2, 1}}));
}

TEST(Genmultperm, Refusals) {
  const struct { std::vector<int> v; int n, rows, cols; } cases[] = {
      {{1, 2}, 0, 5, 3},         // n < 1
      {{1, 2}, 3, 10, 3},        // fewer values than n
      {{1, 32768}, 2, 5, 3},     // a value beyond 16 bits
      {{-32769, 1}, 2, 5, 3},
      {{1, 2, 2}, 3, 2, 3},      // one row short
      {{1, 2, 2}, 3, 3, 2},      // one column short
  };
  for (const auto& c : cases) {
    ObjectTable ss(c.rows, c.cols, 7);
    int count = 99;
    GENMULTPERM(Values(c.v), c.n, ss, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(UntouchedOutside(ss, 0, 0, 7));
  }
}

TEST(Nmultperm, MultinomialCoefficients) {
  // 5! / (2! 2! 1!) = 120 / 4 = 30.
  EXPECT_EQ(NMULTPERM(Values({1, 1, 2, 2, 3}), 5), 30);
  EXPECT_EQ(NMULTPERM(Values({1, 1, 2, 2, 3}), 0), 0);
  EXPECT_EQ(NMULTPERM(Values({4}), 1), 1);
  // Only the first n values count.
  EXPECT_EQ(NMULTPERM(Values({1, 2, 3, 9}), 3), 6);
  // n! / prod c! exactly, from a table of multiplicity patterns (values 1..g), up to where it
  // passes 32 bits.
  const std::vector<std::vector<int>> patterns = {
      {12}, {6, 6}, {10, 10, 10}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {3, 4, 5, 6}, {17, 17}, {16, 16},
      {2, 2, 2, 2, 2, 2, 2, 2, 2}, {20, 1}, {33, 1, 1, 1, 1},
  };
  for (const auto& c : patterns) {
    std::vector<int> v;
    // Entry h gives c[h] copies of value h + 1; reversing the list hands NMULTPERM its values
    // unsorted.
    for (std::size_t h = 0; h < c.size(); ++h) v.insert(v.end(), static_cast<std::size_t>(c[h]), static_cast<int>(h) + 1);
    std::reverse(v.begin(), v.end());
    // Exact multinomial as a product of binomials.
    std::int64_t exact = 1;
    int placed = 0;
    bool over = false;
    // For {3, 4, 5, 6} this gives 1 · 35 · 792 · 18564 = 514594080; {16, 16} gives C(32, 16) =
    // 601080390, while {17, 17} gives C(34, 17) = 2333606220, past INT_MAX.
    for (int ch : c) {
      placed += ch;
      const std::int64_t b = Binomial(placed, ch);
      // Testing b > INT_MAX first keeps exact * b below 2^62, inside 64 bits; once over is set,
      // exact stops changing.
      over = over || b > INT_MAX || exact * b > INT_MAX;
      if (!over) exact *= b;
    }
    EXPECT_EQ(NMULTPERM(Values(v), static_cast<int>(v.size())), over ? kCountSaturated : exact);
  }
}

}  // namespace
