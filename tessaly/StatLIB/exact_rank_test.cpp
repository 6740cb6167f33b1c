/*
 * Checks RANK, WEXACT, WPAIREXACT and WEXACTC against worked small cases, against brute-force
 * enumeration of every subset or sign pattern, against coin p-values from the included table, and
 * against plain transcriptions of the counting recursions that must match bit for bit. Each
 * routine is wrapped so that it takes std::vector input, copied into 1-based platform vectors, and
 * returns a Pair of one-sided p1 and two-sided p2. The references count outcomes whose tested rank
 * sum is at most the observed one, and report 0.5 when more than half qualify. EXPECT_P then
 * requires p1 to match within a relative 1e-13 and p2 to be exactly twice p1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/SortLIB/SortLIB.h"
#include "tessaly/StatLIB/StatLIB.h"

namespace {

#include "tessaly/StatLIB/testdata/exact_rank_coin.inc"

using namespace STATLIB;
using RVec = platform::Vector<double>;

// Element i of the 1-based result is element i - 1 of the input.
RVec Vec(const std::vector<double>& v) {
  RVec out(static_cast<int>(v.size()));
  for (int i = 1; i <= out.size(); ++i) out(i) = v[static_cast<std::size_t>(i - 1)];
  return out;
}

// The -1 defaults make an output that a routine never wrote show up as distinct from the
// legitimate results 0, 0.5 and NaN.
struct Pair {
  double p1 = -1.0, p2 = -1.0;
};

// EPS is forwarded as the tie tolerance used for ranking. Sizes are passed separately, so an empty
// vector reaches WEXACT as size 0.
Pair TwoSample(const std::vector<double>& a, const std::vector<double>& b, double eps = 0.0) {
  Pair r;
  WEXACT(Vec(a), static_cast<int>(a.size()), Vec(b), static_cast<int>(b.size()), eps, r.p1, r.p2);
  return r;
}
Pair Signed(const std::vector<double>& x, const std::vector<double>& y, double eps = 0.0) {
  Pair r;
  WPAIREXACT(Vec(x), Vec(y), static_cast<int>(x.size()), eps, r.p1, r.p2);
  return r;
}
// The matrix always has at least two rows, so callers can pass nr = 3 to exercise the row-count
// check. Only rows 1 and 2 are filled.
Pair Table(const std::vector<int>& r1, const std::vector<int>& r2, int nr = 2) {
  const int nc = static_cast<int>(r1.size());
  platform::Matrix<std::int32_t> d(std::max(nr, 2), nc);
  for (int j = 1; j <= nc; ++j) {
    d(1, j) = r1[static_cast<std::size_t>(j - 1)];
    d(2, j) = r2[static_cast<std::size_t>(j - 1)];
  }
  Pair r;
  WEXACTC(d.view(), nr, nc, r.p1, r.p2);
  return r;
}
// The output is prefilled with -1, so positions RANK leaves untouched stay visible to the caller.
std::vector<double> Ranks(const std::vector<double>& d, double eps) {
  RVec r(static_cast<int>(d.size()), -1.0);
  RANK(Vec(d), static_cast<int>(d.size()), eps, r);
  return r.std();
}

// ---------------------------------------------------------------- independent references

// Mid-ranks of exact ties: the number of smaller values plus the mean position among the equal.
std::vector<double> MidRanks(const std::vector<double>& v) {
  // Runs in quadratic time with no sort, so it shares no code with RANK. For {2, 1, 2}, each 2 has
  // less = 1 and equal = 2, giving rank 1 + 1.5 = 2.5.
  std::vector<double> r;
  for (double x : v) {
    int less = 0, equal = 0;
    for (double y : v) {
      less += y < x;
      equal += y == x;
    }
    r.push_back(less + (equal + 1) / 2.0);
  }
  return r;
}

// P1 of the two-sample test by listing every subset of the pooled ranks of the tested size.
double BruteTwoSample(const std::vector<double>& ranks, int na) {
  const int n = static_cast<int>(ranks.size()), nb = n - na;
  double r1 = 0, r2 = 0;
  for (int i = 0; i < n; ++i) (i < na ? r1 : r2) += ranks[static_cast<std::size_t>(i)];
  // The sample with the lower mean rank is tested, and ties go to the second. For {1, 2} against
  // {3, 4, 5}, r1 = 3 is tested; only {1, 2} among the C(5, 2) = 10 pairs sums to at most 3, so P1
  // = 0.1.
  const bool first = r1 / na < r2 / nb;
  const int m = first ? na : nb;
  const double s = first ? r1 : r2;
  std::int64_t count = 0, total = 0;
  // The shift needs n below 32; every caller keeps n at 20 or less.
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    if (__builtin_popcount(mask) != m) continue;
    ++total;
    double sum = 0;
    for (int i = 0; i < n; ++i)
      if (mask & (1u << i)) sum += ranks[static_cast<std::size_t>(i)];
    count += sum <= s;
  }
  return 2 * count > total ? 0.5 : static_cast<double>(count) / static_cast<double>(total);
}

// P1 of the signed-rank test by listing every sign pattern.
double BruteSigned(const std::vector<double>& absranks, double s) {
  const int n = static_cast<int>(absranks.size());
  std::int64_t count = 0;
  for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
      if (mask & (1u << i)) sum += absranks[static_cast<std::size_t>(i)];
    count += sum <= s;
  }
  const double total = std::ldexp(1.0, n);
  return 2.0 * static_cast<double>(count) > total ? 0.5 : static_cast<double>(count) / total;
}

// With expected 0 the tolerance is 0. The p2 check is exact equality, not approximate.
#define EXPECT_P(pair, expected)                              \
  do {                                                        \
    const Pair got_ = (pair);                                 \
    const double want_ = (expected);                          \
    EXPECT_NEAR(got_.p1, want_, 1e-13 * want_);               \
    EXPECT_EQ(got_.p2, got_.p1 * 2.0);                        \
  } while (0)

// ---------------------------------------------------------------- mid-ranks

TEST(Rank, ReferenceCases) {
  EXPECT_EQ(Ranks({3, 1, 2}, 0), (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(Ranks({2, 1, 2}, 0), (std::vector<double>{2.5, 1, 2.5}));
  EXPECT_EQ(Ranks({5, 5, 5, 5}, 0), (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
  // Compared with the group's first value, not with the previous one.
  EXPECT_EQ(Ranks({0, 0.6, 1.2}, 0.7), (std::vector<double>{1.5, 1.5, 3}));
  // A gap exactly equal to the tolerance still merges, so the boundary is inclusive.
  EXPECT_EQ(Ranks({1, 1.5}, 0.5), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(Ranks({7.5}, -3), (std::vector<double>{1}));
  // A negative tolerance: every value its own group, equal values in the order the sort leaves.
  EXPECT_EQ(Ranks({1, 0, 0, 0}, -1), (std::vector<double>{4, 2, 3, 1}));
  // A count of zero or below writes nothing, so r keeps its -1 fill.
  RVec r(3, -1.0);
  RANK(Vec({1, 2, 3}), 0, 0.0, r);
  RANK(Vec({1, 2, 3}), -2, 0.0, r);
  EXPECT_EQ(r.std(), (std::vector<double>{-1, -1, -1}));
  // Only the first two values are ranked: 8 below 9 gives {2, 1}, and the third slot keeps -1.
  RANK(Vec({9, 8, 7}), 2, 0.0, r);
  EXPECT_EQ(r.std(), (std::vector<double>{2, 1, -1}));
}

TEST(Rank, MidRanksOfExactTies) {
  // Fifteen levels spaced 0.25 apart over up to 60 values force many exact ties.
  std::mt19937 rng(3);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<double> v(1 + rng() % 60);
    for (double& x : v) x = static_cast<double>(rng() % 15) * 0.25;
    EXPECT_EQ(Ranks(v, 0.0), MidRanks(v));
  }
}

// ---------------------------------------------------------------- two-sample rank-sum test

TEST(Wexact, ReferenceCases) {
  const Pair none = TwoSample({}, {1, 2});
  EXPECT_EQ(none.p1, 0.0);
  EXPECT_EQ(none.p2, 0.0);
  EXPECT_EQ(TwoSample({1, 2}, {}).p1, 0.0);
  // There are 2 subsets and 1 qualifies; a count of exactly half is not more than half, so p1 is
  // 0.5 rather than capped.
  const Pair half = TwoSample({1}, {2});
  EXPECT_EQ(half.p1, 0.5);
  EXPECT_EQ(half.p2, 1.0);
  // The lone value has mean rank 11, above 5.5, so the ten-value sample is tested with S = 55.
  // Only the subset leaving out rank 11 reaches it: 1/11.
  EXPECT_P(TwoSample({100}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 1.0 / 11);
  EXPECT_P(TwoSample({1, 2}, {3, 4, 5}), 0.1);
  EXPECT_P(TwoSample({3, 4, 5}, {1, 2}), 0.1);
  // The ranks are 1, 2.5, 2.5 and 4, with S = 3.5. Of the 6 pairs, {1, 2.5} qualifies twice,
  // giving 1/3.
  EXPECT_P(TwoSample({1, 2}, {2, 3}), 1.0 / 3);
  EXPECT_EQ(TwoSample({5, 5}, {5}).p1, 0.5);
  // Without tolerance a ranks 1 and 3 (S = 4), and 2 of 10 pairs qualify. With 0.1, the three
  // values near 1 all rank 2, S stays 4, and 3 of 10 pairs qualify.
  EXPECT_P(TwoSample({1.0, 1.04}, {1.02, 3.0, 4.0}), 0.2);
  EXPECT_P(TwoSample({1.0, 1.04}, {1.02, 3.0, 4.0}, 0.1), 0.3);
  const Pair all = TwoSample({1.0, 1.04}, {1.02, 3.0, 4.0}, 100.0);
  EXPECT_EQ(all.p1, 0.5);
  EXPECT_EQ(all.p2, 1.0);
}

TEST(Wexact, EqualsEnumerationOfAllSubsets) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    // Sizes of at most 8 each keep the pooled size within the 16 bits enumerated. trial % 3 shifts
    // b so that both tails and the middle are reached.
    const int na = 1 + static_cast<int>(rng() % 8), nb = 1 + static_cast<int>(rng() % 8);
    std::vector<double> a(static_cast<std::size_t>(na)), b(static_cast<std::size_t>(nb));
    const int spread = 2 + static_cast<int>(rng() % 20);
    for (double& x : a) x = static_cast<double>(rng() % spread);
    for (double& x : b) x = static_cast<double>(rng() % spread) + (trial % 3);
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    SCOPED_TRACE(trial);
    // Exact ties: the reference ranks are its own.
    EXPECT_P(TwoSample(a, b), BruteTwoSample(MidRanks(pooled), na));
    // A tolerance: the counting over RANK's grouping.
    const double eps = 1.0 + static_cast<double>(trial % 3);
    EXPECT_P(TwoSample(a, b, eps), BruteTwoSample(Ranks(pooled, eps), na));
  }
}

TEST(Wexact, AgreesWithCoin) {
  for (const auto& c : kCoinTwoSample) {
    // coin's p can exceed 0.5, while the routine's p1 is compared against the 0.5 cap the
    // references apply.
    const double want = c.p > 0.5 ? 0.5 : c.p;
    const Pair got = TwoSample(c.a, c.b);
    EXPECT_NEAR(got.p1, want, 1e-10 * want) << c.a.size() << " + " << c.b.size();
  }
}

// ---------------------------------------------------------------- signed-rank test

TEST(Wpairexact, ReferenceCases) {
  // With no differences, or only zero ones, both p-values are 0.
  EXPECT_EQ(Signed({}, {}).p1, 0.0);
  const Pair equal = Signed({1, 2, 3}, {1, 2, 3});
  EXPECT_EQ(equal.p1, 0.0);
  EXPECT_EQ(equal.p2, 0.0);
  // One nonzero difference gives 2 patterns; only the empty one reaches S = 0, so p1 is 1/2.
  const Pair one = Signed({1, 2, 3}, {1, 2, 4});
  EXPECT_EQ(one.p1, 0.5);
  EXPECT_EQ(one.p2, 1.0);
  // The gaps between 1, 20 and 300 all exceed 5, so nothing merges. All differences share one
  // sign, so S = 0 and only the empty pattern qualifies: 1/8.
  const Pair up = Signed({0, 0, 0}, {1, 20, 300}, 5.0), down = Signed({1, 20, 300}, {0, 0, 0});
  EXPECT_EQ(up.p1, 0.125);
  EXPECT_EQ(up.p2, 0.25);
  EXPECT_EQ(down.p1, 0.125);
  EXPECT_P(Signed({0, 0, 0}, {1, -2, 3}), 3.0 / 8);
  EXPECT_P(Signed({3, 2, 1}, {4, 0, 4}), 3.0 / 8);  // the same differences
  // The mid-ranks are 1.5, 1.5, 3.5 and 3.5, so both sign sums are 5 and S equals half the total.
  // By symmetry more than half of the 16 patterns qualify, which caps p1 at 0.5.
  const Pair tie = Signed({0, 0, 0, 0}, {1, -1, 2, -2});
  EXPECT_EQ(tie.p1, 0.5);
  EXPECT_EQ(tie.p2, 1.0);
  // A difference below EPS is still nonzero: EPS only merges absolute differences.
  EXPECT_P(Signed({0, 0, 0}, {0.01, -2, 3}, 0.5), 3.0 / 8);
}

TEST(Wpairexact, EqualsEnumerationOfAllSignPatterns) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    // n of at most 16 keeps the enumeration at 2^16 patterns. trial % 2 shifts y to unbalance the
    // signs.
    const int n = 1 + static_cast<int>(rng() % 16);
    std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    const int spread = 2 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = static_cast<double>(rng() % spread);
      y[static_cast<std::size_t>(i)] = static_cast<double>(rng() % spread) + (trial % 2);
    }
    std::vector<double> d, absd;
    for (int i = 0; i < n; ++i) {
      const double di = y[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)];
      if (di != 0) {
        d.push_back(di);
        absd.push_back(std::fabs(di));
      }
    }
    SCOPED_TRACE(trial);
    const Pair got = Signed(x, y);
    // All differences zero is the case that reports 0.
    if (d.empty()) {
      EXPECT_EQ(got.p1, 0.0);
      continue;
    }
    const std::vector<double> r = MidRanks(absd);
    double tpos = 0, tneg = 0;
    for (std::size_t i = 0; i < d.size(); ++i) (d[i] > 0 ? tpos : tneg) += r[i];
    EXPECT_P(got, BruteSigned(r, std::min(tpos, tneg)));
  }
}

TEST(Wpairexact, AgreesWithCoin) {
  for (const auto& c : kCoinSigned) {
    const double want = c.p > 0.5 ? 0.5 : c.p;
    EXPECT_NEAR(Signed(c.x, c.y).p1, want, 1e-10 * want) << c.x.size();
  }
}

TEST(Wpairexact, MoreThan1023NonzeroDifferences) {
  // 1100 differences +1, +2, ..., all but the two smallest positive: S = 3 is reached by the
  // patterns {}, {1}, {2}, {3}, {1, 2}: P1 = 5 / 2^1100, a number below the double range's top
  // only as a quotient.
  const int n = 1100;
  std::vector<double> x(n, 0.0), y(n);
  for (int i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = i < 2 ? -(i + 1.0) : i + 1.0;
  const Pair got = Signed(x, y);
  EXPECT_EQ(got.p1, std::ldexp(5.0, -1100));
  EXPECT_EQ(got.p2, std::ldexp(5.0, -1099));
  // All of one sign: 1 / 2^NZ.
  EXPECT_EQ(Signed(std::vector<double>(1050, 0.0), std::vector<double>(1050, 1.0)).p1, std::ldexp(1.0, -1050));
}

// ---------------------------------------------------------------- two-row table

TEST(Wexactc, ReferenceCases) {
  // Three rows, or a single column, give 0 for both p-values.
  const Pair three = Table({1, 2}, {3, 4}, 3), one = Table({1}, {2});
  EXPECT_EQ(three.p1, 0.0);
  EXPECT_EQ(three.p2, 0.0);
  EXPECT_EQ(one.p1, 0.0);
  // Nine items share rank 5 and one has rank 10. Row 2's mean is lower, so it is tested with S =
  // 45: choosing all nine 5s is the one way out of 10, giving 0.1.
  EXPECT_P(Table({0, 1}, {9, 0}), 0.1);
  EXPECT_P(Table({1, 0}, {0, 9}), 0.1);
  EXPECT_P(Table({3, 1}, {0, 2}), 0.2);
  // Row 1 holds ranks 1 to 3 (S = 6) against four items at 5.5. Only that one triple out of C(7,
  // 3) = 35 reaches 6.
  EXPECT_P(Table({3, 0, 0}, {0, 0, 4}), 1.0 / 35);
  EXPECT_P(Table({4, 1, 0}, {0, 1, 4}), 1.0 / 126);
  EXPECT_P(Table({1, 2, 0, 3, 1}, {2, 0, 3, 1, 2}), 3211.0 / 6435);
  // Balanced rows, one empty row or an empty table all give exactly 0.5 and 1.
  for (const Pair half : {Table({2, 3}, {3, 2}), Table({1, 1}, {1, 1}), Table({0, 0}, {2, 3}),
                          Table({2, 3}, {0, 0}), Table({2, 0}, {3, 0}), Table({0, 0}, {0, 0})}) {
    EXPECT_EQ(half.p1, 0.5);
    EXPECT_EQ(half.p2, 1.0);
  }
  // A negative count is not a table.
  EXPECT_TRUE(std::isnan(Table({1, -1}, {2, 2}).p1));
}

TEST(Wexactc, EqualsEnumerationOfTheItems) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 300; ++trial) {
    // Up to six columns of 0 to 3 items per cell; skipping totals above 20 keeps the subset
    // enumeration within 2^20.
    const int nc = 2 + static_cast<int>(rng() % 5);
    std::vector<int> r1(static_cast<std::size_t>(nc)), r2(static_cast<std::size_t>(nc));
    int n = 0;
    for (int j = 0; j < nc; ++j) {
      r1[static_cast<std::size_t>(j)] = static_cast<int>(rng() % 4);
      r2[static_cast<std::size_t>(j)] = static_cast<int>(rng() % 4);
      n += r1[static_cast<std::size_t>(j)] + r2[static_cast<std::size_t>(j)];
    }
    if (n > 20) continue;
    // Every item scores its column: row 1's items first, then row 2's.
    std::vector<double> a, b;
    for (int j = 0; j < nc; ++j) {
      a.insert(a.end(), static_cast<std::size_t>(r1[static_cast<std::size_t>(j)]), j);
      b.insert(b.end(), static_cast<std::size_t>(r2[static_cast<std::size_t>(j)]), j);
    }
    SCOPED_TRACE(trial);
    const Pair got = Table(r1, r2);
    // With one row empty there is nothing to compare, and the routine is expected to report 0.5.
    if (a.empty() || b.empty()) {
      EXPECT_EQ(got.p1, 0.5);
      continue;
    }
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    // Row 1 is tested on equal mean ranks, where the two-sample rule tests the second sample:
    // list row 2 first then, which gives the same count.
    const std::vector<double> ranks = MidRanks(pooled);
    double w1 = 0, w2 = 0;
    for (std::size_t i = 0; i < ranks.size(); ++i) (i < a.size() ? w1 : w2) += ranks[i];
    double want;
    // The mean ranks are compared by cross-multiplying, with no division.
    if (w1 * static_cast<double>(b.size()) > w2 * static_cast<double>(a.size())) {
      want = BruteTwoSample(ranks, static_cast<int>(a.size()));
    } else {
      std::vector<double> swapped(ranks.begin() + static_cast<std::ptrdiff_t>(a.size()), ranks.end());
      swapped.insert(swapped.end(), ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(a.size()));
      want = BruteTwoSample(swapped, static_cast<int>(b.size()));
    }
    EXPECT_P(got, want);
  }
}

TEST(Wexactc, AgreesWithCoin) {
  for (const auto& c : kCoinTable) {
    const double want = c.p > 0.5 ? 0.5 : c.p;
    EXPECT_NEAR(Table(c.r1, c.r2).p1, want, 1e-10 * want) << c.r1.size();
  }
}

TEST(Wexactc, OutcomesBeyondTheDoubleRangeGiveNaN) {
  // 1100 items in two equal rows: (1100 choose 550) exceeds the largest double.
  const Pair got = Table({300, 250}, {250, 300});
  EXPECT_TRUE(std::isnan(got.p1));
  EXPECT_TRUE(std::isnan(got.p2));
  const Pair big = TwoSample(std::vector<double>(550, 1.0), std::vector<double>(550, 2.0));
  EXPECT_TRUE(std::isnan(big.p1));
}

// ---------------------------------------------------------------- the fixed order of operations
//
// Beyond 2^53 the counts round, and the order of the additions fixes the result. These
// transcriptions of the plain recursions (every sum row formed, counts unscaled) must give the
// same bits as the routines, which skip what cannot count and scale.

// COUNT of the two-sample test: one row of counts by subset size per reachable doubled sum.
double PlainSubsetCount(std::vector<double> rk, int m, double s) {
  // Mid-ranks are multiples of 0.5, so sums are indexed by twice their value. Sorting lets the
  // loop stop at the first rank above S, since every rank is at least 1 and any subset containing
  // it already exceeds S.
  std::sort(rk.begin(), rk.end());
  const int smax = static_cast<int>(s + s + 0.5);
  std::map<int, std::vector<double>> x;
  auto rowOf = [&](int i) -> std::vector<double>& {
    auto& r = x[i];
    if (r.empty()) r.assign(static_cast<std::size_t>(m) + 1, 0.0);
    return r;
  };
  rowOf(0)[0] = 1.0;
  const int d1 = static_cast<int>(rk[0] * 2 + 0.5);
  rowOf(d1)[1] = 1.0;
  int kmax = 1, scur = d1;
  for (std::size_t i = 1; i < rk.size(); ++i) {
    if (rk[i] > s) break;
    const int di = static_cast<int>(rk[i] * 2 + 0.5);
    // Sums above 2S are never counted, so the reach is capped there.
    scur = std::min(scur + di, smax);
    kmax = std::min(kmax + 1, m);
    // Walking t downward reads row t - di before it is updated in this pass, so each rank joins a
    // subset at most once.
    for (int t = scur; t >= di; --t) {
      // Absent rows are skipped without being created, so the map holds only reachable sums.
      if (!x.count(t - di)) continue;
      std::vector<double>& dst = rowOf(t);
      const std::vector<double>& src = x[t - di];
      for (int k = kmax; k >= 1; --k) dst[static_cast<std::size_t>(k)] = dst[static_cast<std::size_t>(k)] + src[static_cast<std::size_t>(k - 1)];
    }
  }
  // The map iterates in ascending sum, which fixes the order of the final additions.
  double count = 0.0;
  for (const auto& [t, row] : x)
    if (t >= 1 && t <= smax) count = count + row[static_cast<std::size_t>(m)];
  return count;
}

TEST(ExactOrder, TwoSampleCountsRoundAsThePlainRecursion) {
  std::mt19937 rng(23);
  int rounded = 0;
  for (int trial = 0; trial < 16; ++trial) {
    // With 20 to 54 values per sample, C(n, m) far exceeds 2^53, so the counts round.
    const int na = 20 + static_cast<int>(rng() % 35), nb = 20 + static_cast<int>(rng() % 35);
    std::vector<double> a(static_cast<std::size_t>(na)), b(static_cast<std::size_t>(nb));
    const int spread = trial % 2 ? 1000 : 9;  // without and with many ties
    for (double& v : a) v = static_cast<double>(rng() % spread);
    for (double& v : b) v = static_cast<double>(rng() % spread) + (rng() % 3 == 0 ? spread / 4 : 0);
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    const std::vector<double> r = Ranks(pooled, 0.0);
    double r1 = 0, r2 = 0;
    for (int i = 0; i < na + nb; ++i) (i < na ? r1 : r2) += r[static_cast<std::size_t>(i)];
    const bool first = r1 * nb < r2 * na;
    const int m = first ? na : nb;
    const double count = PlainSubsetCount(r, m, first ? r1 : r2);
    const double total = MATHLIB::ENUMCOMB(na + nb, m);
    // Only lower-tail counts above 2^53 depend on the order of additions; the tally requires most
    // trials to be of that kind.
    rounded += count > 0x1p53 && count <= total * 0.5;
    const Pair got = TwoSample(a, b);
    EXPECT_EQ(got.p1, count <= total * 0.5 ? count / total : 0.5) << trial;
  }
  EXPECT_GE(rounded, 8) << "most counts must be large enough to round";
}

TEST(ExactOrder, SignedRankCountsRoundAsTheUnscaledRecursion) {
  std::mt19937 rng(29);
  int rounded = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 150 + static_cast<int>(rng() % 150);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0), y(static_cast<std::size_t>(n));
    const int spread = trial % 2 ? 2000 : 30;
    // Shifting the centre up by spread/20 tilts the signs so that S is well inside the lower tail.
    for (double& v : y) v = static_cast<double>(static_cast<int>(rng() % spread) - spread / 2 + spread / 20);
    std::vector<double> d, absd;
    for (double v : y)
      if (v != 0) {
        d.push_back(v);
        absd.push_back(std::fabs(v));
      }
    std::vector<double> r = Ranks(absd, 0.0);
    double tpos = 0, tneg = 0;
    for (std::size_t i = 0; i < d.size(); ++i) (d[i] > 0 ? tpos : tneg) += r[i];
    const double s = std::min(tpos, tneg);
    std::sort(r.begin(), r.end());
    const int smax = static_cast<int>(s + s + 0.5);
    // One count per doubled sum, over patterns of any size; unlike the two-sample recursion, no
    // split by size is needed.
    std::vector<double> c(static_cast<std::size_t>(smax) + 1, 0.0);
    const int d1 = static_cast<int>(r[0] * 2 + 0.5);
    c[0] = 1.0;
    c[static_cast<std::size_t>(d1)] = 1.0;
    int scur = d1;
    for (std::size_t i = 1; i < r.size() && !(r[i] > s); ++i) {
      const int di = static_cast<int>(r[i] * 2 + 0.5);
      scur = std::min(scur + di, smax);
      // The downward walk again uses each rank at most once.
      for (int t = scur; t >= di; --t) c[static_cast<std::size_t>(t)] = c[static_cast<std::size_t>(t)] + c[static_cast<std::size_t>(t - di)];
    }
    double count = 0.0;
    for (double v : c) count = count + v;
    // The total is 2^NZ over nonzero differences only.
    const double total = std::pow(2.0, static_cast<int>(d.size()));
    rounded += count > 0x1p53 && count <= total * 0.5;
    EXPECT_EQ(Signed(x, y).p1, count <= total * 0.5 ? count / total : 0.5) << trial;
  }
  EXPECT_GE(rounded, 6) << "most counts must be large enough to round";
}

// The exact P1 of a two-row table, by 128-bit counts over the columns: the ways to give the
// tested row y items of the first columns with doubled rank sum t.
double ExactTableP1(const std::vector<int>& r1, const std::vector<int>& r2) {
  using u128 = unsigned __int128;
  const int nc = static_cast<int>(r1.size());
  std::vector<int> c(static_cast<std::size_t>(nc));
  // Column j holds ranks t + 1 to t + c, whose doubled mid-rank is 2t + c + 1; a first column of 3
  // gives 4, that is mid-rank 2.
  std::vector<long> rk2(static_cast<std::size_t>(nc));  // doubled mid-ranks
  long t = 0, w1 = 0, w2 = 0, m1 = 0, m2 = 0;
  for (int j = 0; j < nc; ++j) {
    c[j] = r1[j] + r2[j];
    rk2[j] = 2 * t + c[j] + 1;
    t += c[j];
    w1 += r1[j] * rk2[j];
    w2 += r2[j] * rk2[j];
    m1 += r1[j];
    m2 += r2[j];
  }
  // Row 2 is tested only when row 1's mean rank is strictly higher; equal means test row 1.
  const bool second = w1 * m2 > w2 * m1;
  const long s2 = second ? w2 : w1, m = second ? m2 : m1;
  auto binom = [](long n, long k) {
    u128 b = 1;
    // Each step multiplies C(n - k + i - 1, i - 1) by n - k + i before dividing by i, so every
    // division is exact and gives C(n - k + i, i).
    for (long i = 1; i <= k; ++i) b = b * static_cast<u128>(n - k + i) / static_cast<u128>(i);
    return b;
  };
  // Keys are (items taken, doubled rank sum). A column adds x items in C(c, x) ways, never beyond
  // the tested row's m.
  std::map<std::pair<long, long>, u128> ways = {{{0, 0}, 1}};
  for (int j = 0; j < nc; ++j) {
    std::map<std::pair<long, long>, u128> next;
    for (const auto& [key, w] : ways)
      for (long x = 0; x <= c[j] && key.first + x <= m; ++x)
        next[{key.first + x, key.second + x * rk2[j]}] += w * binom(c[j], x);
    ways.swap(next);
  }
  u128 count = 0, total = 0;
  for (const auto& [key, w] : ways) {
    if (key.first != m) continue;
    total += w;
    if (key.second <= s2) count += w;
  }
  // The division is done in long double and only then rounded to double.
  return 2 * count > total ? 0.5 : static_cast<double>(static_cast<long double>(count) / static_cast<long double>(total));
}

TEST(Wexactc, EqualsExactCountsOfLargerTables) {
  std::mt19937 rng(31);
  int tails = 0;
  for (int trial = 0; trial < 10; ++trial) {
    const int nc = 3 + static_cast<int>(rng() % 5);
    std::vector<int> r1(static_cast<std::size_t>(nc)), r2(static_cast<std::size_t>(nc));
    for (int j = 0; j < nc; ++j) {
      // The (nc - j)/2 and j/2 offsets push row 1 toward early columns and row 2 toward late ones,
      // so most trials land in the lower tail; the tails count checks this.
      r1[static_cast<std::size_t>(j)] = static_cast<int>(rng() % (70 / nc)) + (nc - j) / 2;
      r2[static_cast<std::size_t>(j)] = static_cast<int>(rng() % (70 / nc)) + j / 2;
    }
    // Counts of up to 10^34: each weight and the count round, but only a few times each.
    const double want = ExactTableP1(r1, r2);
    tails += want < 0.5;
    EXPECT_P(Table(r1, r2), want);
  }
  EXPECT_GE(tails, 7);
}

}  // namespace
