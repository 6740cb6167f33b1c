#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace {

using namespace MATHLIB;

// Exact binomial coefficients by Pascal's rule (64-bit, n <= 66).
std::uint64_t Pascal(int n, int k) {
  if (k < 0 || k > n) return 0;
  std::vector<std::uint64_t> row(static_cast<std::size_t>(n) + 1, 0);
  row[0] = 1;
  for (int i = 1; i <= n; ++i)
    for (int j = i; j >= 1; --j) row[j] += row[j - 1];
  return row[static_cast<std::size_t>(k)];
}

std::vector<std::vector<int>> Rows(const ObjectTable& t, int count, int width) {
  std::vector<std::vector<int>> out;
  for (int r = 1; r <= count; ++r) {
    std::vector<int> row;
    for (int c = 1; c <= width; ++c) row.push_back(t(r, c));
    out.push_back(row);
  }
  return out;
}

TEST(Gencomb, EveryKSubsetInLexicographicOrder) {
  for (int n = 1; n <= 9; ++n) {
    for (int k = 1; k <= n; ++k) {
      // Independent listing: choose-masks over {1..n}, as sorted vectors, sorted lexicographically.
      std::vector<std::vector<int>> expected;
      for (unsigned mask = 0; mask < (1u << n); ++mask) {
        if (__builtin_popcount(mask) != k) continue;
        std::vector<int> s;
        for (int i = 0; i < n; ++i)
          if (mask & (1u << i)) s.push_back(i + 1);
        expected.push_back(s);
      }
      std::sort(expected.begin(), expected.end());
      const int rows = NCOMB(n, k);
      ASSERT_EQ(rows, static_cast<int>(expected.size()));
      ObjectTable cc(rows, k + 1, -1);
      int count = -5;
      GENCOMB(n, k, cc, count);
      ASSERT_EQ(count, rows) << n << " " << k;
      EXPECT_EQ(Rows(cc, count, k), expected) << n << " " << k;
      for (int r = 1; r <= rows; ++r) EXPECT_EQ(cc(r, k + 1), -1) << "a column beyond k was written";
    }
  }
}

TEST(Gencomb, FourChooseTwo) {
  ObjectTable cc(6, 2);
  int count = 0;
  GENCOMB(4, 2, cc, count);
  EXPECT_EQ(Rows(cc, count, 2),
            (std::vector<std::vector<int>>{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
}

TEST(Gencomb, InvalidArgumentsLeaveTheTableUntouched) {
  const struct { int n, k, rows, cols; } cases[] = {
      {5, 0, 10, 5},   // k = 0: no row, though NCOMB(5, 0) = 1
      {5, 6, 10, 6},   // k > n
      {0, 0, 10, 5}, {-3, 1, 10, 5}, {5, -1, 10, 5},
      {5, 2, 9, 2},    // one row short
      {5, 2, 10, 1},   // one column short
      {32768, 1, 32768, 1},  // values beyond a 16-bit entry
  };
  for (const auto& c : cases) {
    ObjectTable cc(c.rows, c.cols, 7);
    int count = 99;
    GENCOMB(c.n, c.k, cc, count);
    EXPECT_EQ(count, 0) << c.n << " " << c.k;
    EXPECT_TRUE(std::all_of(cc.data(), cc.data() + c.rows * c.cols, [](std::int16_t x) { return x == 7; }));
  }
  // The largest value a 16-bit entry holds is fine.
  ObjectTable cc(32767, 1);
  int count = 0;
  GENCOMB(32767, 1, cc, count);
  EXPECT_EQ(count, 32767);
  EXPECT_EQ(cc(32767, 1), 32767);
  // k = n: one row; k = 1: the n singletons; the last row (n - k + 1, ..., n).
  ObjectTable one(1, 4);
  GENCOMB(4, 4, one, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Rows(one, 1, 4), (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
  ObjectTable big(NCOMB(12, 5), 5);
  GENCOMB(12, 5, big, count);
  EXPECT_EQ(count, 792);
  EXPECT_EQ(Rows(big, count, 5).back(), (std::vector<int>{8, 9, 10, 11, 12}));
}

TEST(Ncomb, SmallValuesAndEdges) {
  EXPECT_EQ(NCOMB(5, 2), 10);
  EXPECT_EQ(NCOMB(5, 0), 1);
  EXPECT_EQ(NCOMB(5, 5), 1);
  EXPECT_EQ(NCOMB(5, 6), 0);
  EXPECT_EQ(NCOMB(5, -1), 0);
  EXPECT_EQ(NCOMB(0, 0), 1);
  EXPECT_EQ(NCOMB(-2, 0), 0);
  EXPECT_EQ(ENUMCOMB(10, 3), 120.0);
  EXPECT_EQ(ENUMCOMB(-2, 0), 0.0);
  EXPECT_EQ(ENUMCOMB(0, 0), 1.0);
  EXPECT_EQ(ENUMCOMB(7, 8), 0.0);
  // The largest coefficients that fit, and the first that does not.
  EXPECT_EQ(NCOMB(33, 16), 1166803110);
  EXPECT_EQ(NCOMB(34, 17), -1);  // 2333606220 >= 2^31
  EXPECT_EQ(NCOMB(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(NCOMB(INT_MAX, 2), -1);
}

TEST(Ncomb, AgreesWithPascalsRule) {
  for (int n = 0; n <= 66; ++n) {
    for (int k = 0; k <= n; ++k) {
      const double exact = static_cast<double>(Pascal(n, k));
      const double v = ENUMCOMB(n, k);
      // Each of the min(k, n - k) - 1 steps rounds twice.
      EXPECT_NEAR(v, exact, exact * 2.3e-16 * 2 * std::min(k, n - k)) << n << " " << k;
      if (exact < 2147483647.0) {
        EXPECT_EQ(NCOMB(n, k), static_cast<std::int64_t>(Pascal(n, k))) << n << " " << k;
      }
    }
  }
}

TEST(Ncomb, DividesBeforeItMultiplies) {
  // 29 choose 14 in the fixed order (division first) is not the integer 77558760; the other order
  // would give it exactly. NCOMB rounds it back.
  double p = 29.0, q = 29.0;
  for (int j = 2; j <= 14; ++j) {
    p = (p / j) * (29 - j + 1);
    q = q * (29 - j + 1) / j;
  }
  EXPECT_NE(p, 77558760.0);
  EXPECT_EQ(q, 77558760.0);
  EXPECT_EQ(ENUMCOMB(29, 14), p);
  EXPECT_EQ(ENUMCOMB(29, 15), p);
  EXPECT_EQ(NCOMB(29, 14), 77558760);
}

}  // namespace
