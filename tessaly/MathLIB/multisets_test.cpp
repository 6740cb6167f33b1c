/*
 * Checks the multiset enumerators GENCOMPOM, GENREPCOMB and GENMULTCOMB and the counters NREPCOMB
 * and NMULTCOMB against brute force. BoundedVectors filters all tuples over 0..max(u) by their sum
 * and bounds, then sorts them colexicographically; weak compositions are the case where every
 * bound equals n, and multisets of size k are the non-decreasing tuples. Most runs use a table
 * larger than needed and prefilled with -1, so UntouchedOutside can catch writes past the count
 * rows and the used columns. The counter tests compare exact binomials, and expect kCountSaturated
 * wherever the exact value reaches INT_MAX or more.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <numeric>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;

// The 0-based vector u maps onto 1-based multiplicities: u[0] becomes sn(1).
Multiplicities Mult(const std::vector<int>& u) {
  Multiplicities sn(static_cast<int>(u.size()));
  for (std::size_t i = 0; i < u.size(); ++i) sn(static_cast<int>(i) + 1) = u[i];
  return sn;
}

int Sum(const Row& r) { return std::accumulate(r.begin(), r.end(), 0); }

// Every x with 0 <= x(i) <= u(i) and sum k, in colexicographic order.
Rows BoundedVectors(const std::vector<int>& u, int k) {
  int top = 0;
  // The tuples range up to the largest bound, and the per-position bounds are applied below. If
  // all bounds are 0, only the zero tuple is generated.
  for (int v : u) top = std::max(top, v);
  Rows out;
  for (const Row& x : AllTuples(static_cast<int>(u.size()), 0, top)) {
    bool within = Sum(x) == k;
    for (std::size_t i = 0; i < u.size(); ++i) within = within && x[i] <= u[i];
    if (within) out.push_back(x);
  }
  // Colexicographic order makes the last coordinate change slowest, which is the order the
  // generators emit.
  SortColex(out);
  return out;
}

TEST(Gencompom, EveryWeakCompositionInColexicographicOrder) {
  for (int n = 1; n <= 6; ++n) {
    for (int m = 1; m <= 5; ++m) {
      const Rows expected = BoundedVectors(std::vector<int>(static_cast<std::size_t>(m), n), n);
      ASSERT_EQ(NREPCOMB(m, n), static_cast<int>(expected.size()));
      // An extra row and column are provided; count starts at -3 so the generator must reset it.
      ObjectTable cc(NREPCOMB(m, n) + 1, m + 1, -1);
      int count = -3;
      GENCOMPOM(n, m, cc, count);
      ASSERT_EQ(count, static_cast<int>(expected.size())) << n << " " << m;
      EXPECT_EQ(TableRows(cc, count, m), expected) << n << " " << m;
      EXPECT_TRUE(UntouchedOutside(cc, count, m, -1));
    }
  }
  ObjectTable cc(6, 3);
  int count = 0;
  GENCOMPOM(2, 3, cc, count);
  EXPECT_EQ(TableRows(cc, count, 3), (Rows{{2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}}));
  GENCOMPOM(9, 1, cc, count);
  // With one part there is exactly one composition, the whole of n.
  EXPECT_EQ(TableRows(cc, count, 1), (Rows{{9}}));
}

TEST(Genrepcomb, EveryMultisetOfSizeKAscendingInColexicographicOrder) {
  for (int n = 1; n <= 6; ++n) {
    for (int k = 1; k <= 5; ++k) {
      // Brute force: the non-decreasing k-tuples over 1..n (itertools.combinations_with_replacement).
      Rows expected;
      for (const Row& x : AllTuples(k, 1, n))
        if (std::is_sorted(x.begin(), x.end())) expected.push_back(x);
      SortColex(expected);
      ASSERT_EQ(NREPCOMB(n, k), static_cast<int>(expected.size()));
      // The table has exactly NREPCOMB rows, so a tight fit must be accepted.
      ObjectTable cc(NREPCOMB(n, k), k + 1, -1);
      int count = -3;
      GENREPCOMB(n, k, cc, count);
      ASSERT_EQ(count, static_cast<int>(expected.size())) << n << " " << k;
      EXPECT_EQ(TableRows(cc, count, k), expected) << n << " " << k;
      EXPECT_TRUE(UntouchedOutside(cc, count, k, -1));
    }
  }
  ObjectTable cc(6, 2);
  int count = 0;
  GENREPCOMB(3, 2, cc, count);
  EXPECT_EQ(TableRows(cc, count, 2), (Rows{{1, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}}));
  GENREPCOMB(1, 2, cc, count);
  // With n = 1 the only multiset of size 2 is {1, 1}.
  EXPECT_EQ(TableRows(cc, count, 2), (Rows{{1, 1}}));
}

TEST(Genmultcomb, EveryCombinationOfAMultisetAndItsCount) {
  // All multiplicity vectors over 0..3 with up to four kinds, zeros included.
  for (int m = 1; m <= 4; ++m) {
    for (const Row& u : AllTuples(m, 0, 3)) {
      const int total = Sum(u);
      // k runs one past the total: k = total + 1 expects no rows, and k = 0 expects one row of
      // zeros.
      for (int k = 0; k <= total + 1; ++k) {
        const Rows expected = BoundedVectors(u, k);
        // NMULTCOMB is checked only for k >= 1, because for k = 0 it returns 0 while the generator
        // writes one row.
        if (k >= 1) {
          ASSERT_EQ(NMULTCOMB(Mult(u), m, k), static_cast<int>(expected.size())) << m << " " << k;
        }
        ObjectTable cc(static_cast<int>(expected.size()) + 1, m + 1, -1);
        int count = -3;
        GENMULTCOMB(Mult(u), m, k, cc, count);
        ASSERT_EQ(count, static_cast<int>(expected.size())) << m << " " << k;
        EXPECT_EQ(TableRows(cc, count, m), expected);
        EXPECT_TRUE(UntouchedOutside(cc, count, m, -1));
      }
    }
  }
  ObjectTable cc(5, 3);
  int count = 0;
  GENMULTCOMB(Mult({2, 1, 2}), 3, 3, cc, count);
  // Colexicographic order for bounds {2, 1, 2} and sum 3: x(3) = 0 gives {2, 1, 0}; x(3) = 1 gives
  // {2, 0, 1} and {1, 1, 1}; x(3) = 2 gives {1, 0, 2} and {0, 1, 2}.
  EXPECT_EQ(TableRows(cc, count, 3), (Rows{{2, 1, 0}, {2, 0, 1}, {1, 1, 1}, {1, 0, 2}, {0, 1, 2}}));
  // k = 0: one row of zeros, though NMULTCOMB says 0.
  GENMULTCOMB(Mult({2, 1, 2}), 3, 0, cc, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(TableRows(cc, 1, 3), (Rows{{0, 0, 0}}));
  EXPECT_EQ(NMULTCOMB(Mult({2, 1, 2}), 3, 0), 0);
}

TEST(Genmultcomb, Refusals) {
  const struct { std::vector<int> u; int m, k, rows, cols; } cases[] = {
      {{2, 1, 2}, 3, 6, 10, 3},       // more than the total
      {{2, 1, 2}, 3, -1, 10, 3},
      {{2, 1, 2}, 0, 1, 10, 3},       // no kinds
      {{2, -1, 2}, 3, 1, 10, 3},      // a negative multiplicity
      {{2, 1}, 3, 1, 10, 3},          // fewer multiplicities than kinds
      {{2, 1, 2}, 3, 3, 4, 3},        // one row short
      {{2, 1, 2}, 3, 3, 5, 2},        // one column short
      {{40000, 1}, 2, 33000, 10, 2},  // an entry beyond 16 bits
  };
  for (const auto& c : cases) {
    ObjectTable cc(c.rows, c.cols, 7);
    int count = 99;
    GENMULTCOMB(Mult(c.u), c.m, c.k, cc, count);
    EXPECT_EQ(count, 0) << c.m << " " << c.k;
    EXPECT_TRUE(UntouchedOutside(cc, 0, 0, 7));
  }
  // Compositions and repetitions refused on bad sizes or small tables.
  ObjectTable cc(5, 3, 7);
  int count = 99;
  // Each pair is used as GENCOMPOM(n, m) and swapped as GENREPCOMB(m, n). With (2, 3), both need
  // NREPCOMB(3, 2) = 6 rows against the 5 available.
  for (auto [n, m] : {std::pair{0, 3}, {2, 0}, {-1, 2}, {2, 3}, {32768, 1}}) {
    GENCOMPOM(n, m, cc, count);
    EXPECT_EQ(count, 0);
    GENREPCOMB(m, n, cc, count);
    EXPECT_EQ(count, 0);
  }
  // This single check after all calls shows that no refused call wrote to the shared table.
  EXPECT_TRUE(UntouchedOutside(cc, 0, 0, 7));
}

TEST(Nrepcomb, ExactCountsAndEdges) {
  for (int n = 1; n <= 30; ++n)
    for (int k = 0; k <= 30; ++k) {
      const std::int64_t exact = Binomial(n + k - 1, k);
      // An exact value of INT_MAX or more must come back as kCountSaturated.
      if (exact < INT_MAX) EXPECT_EQ(NREPCOMB(n, k), exact) << n << " " << k;
      else EXPECT_EQ(NREPCOMB(n, k), kCountSaturated) << n << " " << k;
    }
  EXPECT_EQ(NREPCOMB(3, 2), 6);
  EXPECT_EQ(NREPCOMB(1, 5), 1);
  EXPECT_EQ(NREPCOMB(0, 3), 0);
  EXPECT_EQ(NREPCOMB(0, 0), 0);
  EXPECT_EQ(NREPCOMB(-4, 2), 0);
  EXPECT_EQ(NREPCOMB(5, -1), 0);
  EXPECT_EQ(NREPCOMB(5, 0), 1);
  // With n = 1 there is one multiset whatever k is, so the result is 1 even for INT_MAX.
  EXPECT_EQ(NREPCOMB(1, INT_MAX), 1);
  EXPECT_EQ(NREPCOMB(100000, 1), 100000);
  EXPECT_EQ(NREPCOMB(INT_MAX, 2), kCountSaturated);  // n + k - 1 beyond 32 bits
  // n + k = 2^31, one past the 32-bit range, while n + k - 1 is within it: C(2^31 - 1, k).
  EXPECT_EQ(NREPCOMB(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(NREPCOMB(2, INT_MAX - 1), INT_MAX);
  // n + k - 1 = INT_MAX fits, but C(INT_MAX, INT_MAX - 999) is far beyond 32 bits.
  EXPECT_EQ(NREPCOMB(1000, INT_MAX - 999), kCountSaturated);
  EXPECT_EQ(NREPCOMB(2, INT_MAX), kCountSaturated);  // 2^31
  EXPECT_EQ(NREPCOMB(65536, 2), kCountSaturated);  // 2147516416
  // C(65536, 2) = 65536 * 65535 / 2, just under 2^31.
  EXPECT_EQ(NREPCOMB(65535, 2), 2147450880);
}

TEST(Nmultcomb, ExactCountsBeyondThirtyTwoBitIntermediates) {
  EXPECT_EQ(NMULTCOMB(Mult({2, 1, 2}), 3, 3), 5);
  // The sum 3 exceeds the total of 2, so there are no combinations.
  EXPECT_EQ(NMULTCOMB(Mult({1, 1}), 2, 3), 0);
  EXPECT_EQ(NMULTCOMB(Mult({1, 1}), 0, 1), 0);
  // Forty ones: C(40, k). The coefficients near degree 20 pass 2^31 on the way to every k.
  const Multiplicities ones = Mult(std::vector<int>(40, 1));
  // For k = 41 the binomial is 0, below INT_MAX, so 0 is expected.
  for (int k = 1; k <= 41; ++k) {
    const std::int64_t exact = Binomial(40, k);
    EXPECT_EQ(NMULTCOMB(ones, 40, k), exact < INT_MAX ? exact : kCountSaturated) << k;
  }
  // Large multiplicities: the vectors of three kinds up to 10^5 with sum 10^5 are C(10^5 + 2, 2).
  EXPECT_EQ(NMULTCOMB(Mult({100000, 100000, 100000}), 3, 100000), kCountSaturated);  // 5000150001
  // x(1) can take any value from 0 to 50000 and x(2) follows, giving 50001 vectors.
  EXPECT_EQ(NMULTCOMB(Mult({50000, 50000}), 2, 50000), 50001);
  // k equals the total, so only {3, 0, 2} itself fits.
  EXPECT_EQ(NMULTCOMB(Mult({3, 0, 2}), 3, 5), 1);
  EXPECT_EQ(NMULTCOMB(Mult({3, -2, 2}), 3, 1), 0);
}

}  // namespace
