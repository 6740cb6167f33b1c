/*
 * Checks the partition generators GENPARTM, GENPARTMA and GENPART and the counters NPART and
 * NPARTM against two independent references: a recursive listing, AllPartitions, and a
 * two-dimensional recurrence, PartitionsAtMost. GENPARTM rows are padded with zeros to m columns.
 * GENPARTMA also writes FF(n) minus the FF of each part into AA. GENPART fills one variable-length
 * record per partition and empties the rest. Counts are compared with exact values, or with
 * kCountSaturated when the exact value exceeds INT_MAX.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;

// Every partition of n, parts descending, in reverse lexicographic order: built by choosing the
// parts largest first, each choice from the largest allowed down (sympy.utilities.iterables
// .partitions lists them in this order too).
Rows AllPartitions(int n) {
  Rows out;
  Row cur;
  std::function<void(int, int)> rec = [&](int rest, int largest) {
    if (rest == 0) {
      out.push_back(cur);
      return;
    }
    for (int p = std::min(rest, largest); p >= 1; --p) {
      cur.push_back(p);
      rec(rest - p, p);
      cur.pop_back();
    }
  };
  rec(n, n);
  return out;
}

// p(n, at most m parts) by p(n, m) = p(n, m - 1) + p(n - m, m), exact in 64 bits (n <= 400).
std::int64_t PartitionsAtMost(int n, int m) {
  std::vector<std::vector<std::int64_t>> p(static_cast<std::size_t>(n) + 1,
                                           std::vector<std::int64_t>(static_cast<std::size_t>(m) + 1, 0));
  // The empty partition counts once for every m, while p(i, 0) stays 0 for i >= 1.
  for (int j = 0; j <= m; ++j) p[0][static_cast<std::size_t>(j)] = 1;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= m; ++j)
      p[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          p[static_cast<std::size_t>(i)][static_cast<std::size_t>(j - 1)] +
          (i >= j ? p[static_cast<std::size_t>(i - j)][static_cast<std::size_t>(j)] : 0);
  return p[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)];
}

TEST(Genpartm, PartitionsIntoAtMostMPartsInReverseLexicographicOrder) {
  for (int n = 1; n <= 16; ++n) {
    const Rows all = AllPartitions(n);
    // Values of m above n make NPARTM fall back to NPART.
    for (int m = 1; m <= n + 2; ++m) {
      Rows expected;
      for (Row r : all)
        if (static_cast<int>(r.size()) <= m) {
          // Padding to m entries matches the zeros GENPARTM writes after the last part.
          r.resize(static_cast<std::size_t>(m), 0);
          expected.push_back(r);
        }
      ASSERT_EQ(NPARTM(n, m), static_cast<int>(expected.size())) << n << " " << m;
      ObjectTable pp(NPARTM(n, m) + 1, m + 1, -1);
      int count = -1;
      GENPARTM(n, m, pp, count);
      ASSERT_EQ(count, static_cast<int>(expected.size())) << n << " " << m;
      EXPECT_EQ(TableRows(pp, count, m), expected) << n << " " << m;
      EXPECT_TRUE(UntouchedOutside(pp, count, m, -1));
    }
  }
  ObjectTable pp(7, 6);
  int count = 0;
  GENPARTM(4, 6, pp, count);
  EXPECT_EQ(TableRows(pp, count, 6),
            (Rows{{4, 0, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0}, {2, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0}}));
  GENPARTM(6, 3, pp, count);
  EXPECT_EQ(TableRows(pp, count, 3), (Rows{{6, 0, 0}, {5, 1, 0}, {4, 2, 0}, {4, 1, 1}, {3, 3, 0}, {3, 2, 1}, {2, 2, 2}}));
  GENPARTM(5, 2, pp, count);
  EXPECT_EQ(TableRows(pp, count, 2), (Rows{{5, 0}, {4, 1}, {3, 2}}));
  GENPARTM(9, 1, pp, count);
  EXPECT_EQ(TableRows(pp, count, 1), (Rows{{9}}));
}

TEST(Genpartma, TheAdditiveQuantityOfEveryRow) {
  const int n = 9, m = 4;
  platform::Vector<double> ff(n);
  // With log i! as FF, each AA entry is the log of the multinomial n! / (a(1)! ... a(t)!).
  for (int i = 1; i <= n; ++i) ff(i) = std::lgamma(i + 1.0);  // log i!
  platform::Vector<double> aa(NPARTM(n, m) + 1, -1.0);
  ObjectTable pp(NPARTM(n, m), m);
  int count = 0;
  GENPARTMA(n, m, ff, aa, pp, count);
  ASSERT_EQ(count, 18);
  ObjectTable plain(NPARTM(n, m), m);
  int plain_count = 0;
  GENPARTM(n, m, plain, plain_count);
  EXPECT_EQ(TableRows(pp, count, m), TableRows(plain, plain_count, m));
  for (int r = 1; r <= count; ++r) {
    // log of the multinomial n! / (a(1)! ... a(t)!), the zeros taking no part.
    double expected = ff(n);
    double multinomial = 1.0;
    int placed = 0;
    // The loop stops at the first zero, which is padding rather than a part.
    for (int c = 1; c <= m && pp(r, c) > 0; ++c) {
      expected -= ff(pp(r, c));
      placed += pp(r, c);
      // Products of binomials form the multinomial: for 4, 3, 2 that is C(4, 4) * C(7, 3) * C(9,
      // 2) = 1 * 35 * 36 = 1260, which equals 9! / (4! 3! 2!).
      multinomial *= static_cast<double>(Binomial(placed, pp(r, c)));
    }
    // Exact equality holds because the test subtracts the same FF values in the same order as the
    // generator.
    EXPECT_EQ(aa(r), expected) << r;
    EXPECT_NEAR(aa(r), std::log(multinomial), 1e-12) << r;
  }
  EXPECT_EQ(aa(count + 1), -1.0);
  // Short arrays refuse the call.
  platform::Vector<double> short_ff(n - 1), short_aa(count - 1);
  GENPARTMA(n, m, short_ff, aa, pp, count);
  EXPECT_EQ(count, 0);
  GENPARTMA(n, m, ff, short_aa, pp, count);
  EXPECT_EQ(count, 0);
}

TEST(Genpart, EveryPartitionAsARecordOfItsLength) {
  for (int n = 1; n <= 18; ++n) {
    const Rows expected = AllPartitions(n);
    platform::Vector<I2VEC> pp(NPART(n) + 2);
    // The record past the last partition is given three 5s to check that leftover data gets
    // cleared.
    pp(NPART(n) + 2).V.assign(3, 5);  // a stale record beyond the count is emptied
    int count = -1;
    GENPART(n, pp, count);
    ASSERT_EQ(count, static_cast<int>(expected.size())) << n;
    for (int r = 1; r <= count; ++r) {
      Row got;
      for (int i = 1; i <= pp(r).size(); ++i) got.push_back(pp(r)(i));
      ASSERT_EQ(got, expected[static_cast<std::size_t>(r - 1)]) << n << " " << r;
    }
    EXPECT_TRUE(pp(count + 1).empty());
    EXPECT_TRUE(pp(count + 2).empty());
  }
  platform::Vector<I2VEC> pp(5);
  int count = 0;
  GENPART(1, pp, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pp(1).size(), 1);
  EXPECT_EQ(pp(1)(1), 1);
  // Refusals: every record is emptied all the same.
  for (int n : {0, -2, 7, 32768}) {
    for (int r = 1; r <= pp.size(); ++r) pp(r).V.assign(2, 1);
    // GENPART empties every record before its checks, so records are cleared even on refusal.
    GENPART(n, pp, count);  // 7 has 15 partitions, more than the 5 records
    EXPECT_EQ(count, 0) << n;
    for (int r = 1; r <= pp.size(); ++r) EXPECT_TRUE(pp(r).empty()) << n;
  }
}

TEST(Genpartm, Refusals) {
  const struct { int n, m, rows, cols; } cases[] = {
      {0, 3, 10, 3}, {3, 0, 10, 3}, {-1, 2, 10, 3}, {6, 3, 6, 3}, {6, 3, 7, 2}, {32768, 1, 10, 1},
  };
  for (const auto& c : cases) {
    ObjectTable pp(c.rows, c.cols, 7);
    int count = 99;
    GENPARTM(c.n, c.m, pp, count);
    EXPECT_EQ(count, 0) << c.n << " " << c.m;
    EXPECT_TRUE(UntouchedOutside(pp, 0, 0, 7));
  }
  // The largest n an entry holds, in one part.
  ObjectTable pp(1, 1);
  int count = 0;
  // A single part equal to n fits a 1-by-1 table, up to 32767.
  GENPARTM(32767, 1, pp, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pp(1, 1), 32767);
}

TEST(Npart, ThePartitionNumbersUpToThirtyTwoBits) {
  for (int n = 1; n <= 140; ++n) {
    const std::int64_t exact = PartitionsAtMost(n, n);
    EXPECT_EQ(NPART(n), exact <= INT_MAX ? exact : kCountSaturated) << n;
  }
  EXPECT_EQ(NPART(1), 1);
  EXPECT_EQ(NPART(4), 5);
  // p(121) is the last partition number that fits in 32 bits.
  EXPECT_EQ(NPART(121), 2056148051);
  EXPECT_EQ(NPART(122), kCountSaturated);
  EXPECT_EQ(NPART(INT_MAX), kCountSaturated);
  // No argument below 1 counts the empty partition: the result is 0, not 1.
  EXPECT_EQ(NPART(0), 0);
  EXPECT_EQ(NPART(-7), 0);
}

TEST(Npartm, AtMostMParts) {
  // Each value is NPARTM(6, m) for m = 0..7; it reaches p(6) = 11 once m >= 6.
  const int six[] = {0, 1, 4, 7, 9, 10, 11, 11};
  for (int m = 0; m <= 7; ++m) EXPECT_EQ(NPARTM(6, m), six[m]) << m;
  for (int n = 1; n <= 130; n += 3)
    for (int m = 1; m <= n + 1; m += 2) {
      const std::int64_t exact = PartitionsAtMost(n, m);
      EXPECT_EQ(NPARTM(n, m), exact <= INT_MAX ? exact : kCountSaturated) << n << " " << m;
    }
  EXPECT_EQ(NPARTM(0, 0), 0);
  EXPECT_EQ(NPARTM(0, 5), 0);
  EXPECT_EQ(NPARTM(-1, 5), 0);
  EXPECT_EQ(NPARTM(5, -1), 0);
  EXPECT_EQ(NPARTM(1000000, 1), 1);
  // A pair (10^6 - b, b) works for each b from 0 to 500000, giving 500001 partitions.
  EXPECT_EQ(NPARTM(1000000, 2), 500001);
  EXPECT_EQ(NPARTM(400, 50), kCountSaturated);
}

}  // namespace
