/*
 * Checks the sigmoid test end to end: the data checks, the observed sums, the solution counter,
 * the enumerator, the solution probabilities, the p-values and the capacity refusals. Rows written
 * as (x, y, n) triples become SigmoidData through Data, and 1-based vectors for the brute-force
 * helpers through Brute. Enumerate runs a SolutionEnumerator whose callback copies each accepted
 * vector into a SolutionStore and a list of counts. Most tests then compare the order of the
 * solutions, their stored sums, their probabilities and the p-values with filters over the whole
 * box of counts. RunSigmoidTest runs the whole test against in-memory console and file streams, so
 * their text can be compared.
 */
#include "console/quorlin/sigmoid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/quorlin/testing/sigmoid_brute_force.h"

namespace quorlin {
namespace {

using Rows = std::vector<std::array<int, 3>>;  // x, y, n

// A named data set: PrintTo below makes gtest show only the name when a case fails.
struct Case {
  const char* name;
  Rows rows;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Splits the rows into three 0-based column vectors for MakeSigmoidData.
SigmoidData Data(const Rows& rows) {
  std::vector<std::int32_t> x, y, n;
  for (const auto& r : rows) x.push_back(r[0]), y.push_back(r[1]), n.push_back(r[2]);
  return MakeSigmoidData(x, y, n);
}

// The brute-force helper indexes rows from 1, hence the leading 0 in each vector: rows
// {{2,1,3},{5,2,4}} give x {0,2,5}, y {0,1,2}, n {0,3,4}.
quorlin_test::BruteForce Brute(const Rows& rows) {
  std::vector<int> x{0}, y{0}, n{0};
  for (const auto& r : rows) x.push_back(r[0]), y.push_back(r[1]), n.push_back(r[2]);
  return quorlin_test::SigmoidBruteForce(x, y, n);
}

// The enumeration with every solution's counts by position kept beside the store.
struct Enumerated {
  // Holds the sums of every accepted solution, numbered from 1 and sized by d.K and d.R.
  SolutionStore store;
  // Each vector is indexed by position 0..K; the enumerator never writes position 0, so it stays
  // 0.
  std::vector<std::vector<std::int32_t>> counts;
  EnumerationEnd end;
};

// The callback sees only the vectors that match the observed sums; returning false once cap are
// stored makes Run end with TooManySolutions.
Enumerated Enumerate(const SigmoidData& d, const ObservedSums& obs, std::int64_t cap = 100000) {
  // end starts as Complete only to fill the aggregate; Run's result overwrites it.
  Enumerated e{SolutionStore(d.K, d.R), {}, EnumerationEnd::Complete};
  SolutionEnumerator en(d, obs, [&](const std::vector<std::int32_t>& c, const RowSums& rows) {
    // Checked before Add, so the store never holds more than cap solutions.
    if (e.store.size() >= cap) return false;
    e.store.Add(c, rows);
    e.counts.push_back(c);
    return true;
  });
  e.end = en.Run();
  return e;
}

class SigmoidCases : public ::testing::TestWithParam<Case> {};

// Solutions, their order, their stored sums, their probabilities and the p-values against the
// brute-force filter of the whole box 0..n in lexicographic order.
TEST_P(SigmoidCases, AgreeWithBruteForce) {
  const Rows& rows = GetParam().rows;
  const SigmoidData d = Data(rows);
  // An empty optional means the rows are accepted; a refusal is its message.
  ASSERT_FALSE(CheckSigmoidData(d.R, d.x, d.y, d.n));
  const ObservedSums obs = ComputeObservedSums(d);
  const Enumerated e = Enumerate(d, obs);
  const quorlin_test::BruteForce b = Brute(rows);
  ASSERT_EQ(e.end, EnumerationEnd::Complete);
  ASSERT_GE(b.observed, 0);
  ASSERT_EQ(e.store.size(), static_cast<std::int64_t>(b.solutions.size()));
  // the count before the enumeration
  SolutionCounter counter(d, obs, 100000, 1000000, 50000000);
  ASSERT_EQ(counter.Count(), SolutionCounter::End::Counted);
  EXPECT_EQ(counter.solutions(), static_cast<std::int64_t>(b.solutions.size()));

  // Positions with a leading 0, in the 1-based layout BruteRowSumsUW takes.
  std::vector<int> xr{0};
  for (const auto& r : rows) xr.push_back(r[0]);
  bool observed_found = false;
  // Relies on the enumerator and the brute force listing the solutions in the same order; the
  // sizes were asserted equal above.
  for (std::size_t s = 0; s < b.solutions.size(); ++s) {
    SCOPED_TRACE("solution " + std::to_string(s + 1));
    const std::vector<std::int32_t>& c = e.counts[s];
    // the same vector at the same place; zero where no row is; within the bounds
    std::vector<int> by_row{0};
    for (int p = 1; p <= d.K; ++p) {
      EXPECT_GE(c[p], 0);
      EXPECT_LE(c[p], obs.ub[p]);
      if (d.present(p)) {
        by_row.push_back(c[p]);
      } else {
        EXPECT_EQ(c[p], 0);
      }
    }
    ASSERT_EQ(by_row, b.solutions[s].y);
    // b.observed is the index of the observed data among the brute-force solutions, so the
    // observed vector must appear at exactly that place.
    observed_found = observed_found || static_cast<int>(s) == b.observed;
    // the three sums, recomputed from the definitions
    const std::vector<std::int64_t> sums = quorlin_test::BruteRowSumsUW(xr, by_row);
    EXPECT_EQ(sums[0], obs.UE_Tn);
    EXPECT_EQ(sums[1], obs.UE_Sn_1);
    if (d.R >= 3) {
      EXPECT_EQ(sums.back(), obs.UE_Wn_2);
    }
    // stored triple-accumulated sums and row sums
    std::int64_t C1 = 0, C2 = 0, C3 = 0;
    for (int p = 1; p <= d.K; ++p) {
      C1 += c[p], C2 += C1, C3 += C2;
      // The store numbers solutions from 1 and positions from 0.
      EXPECT_EQ(e.store.C3(static_cast<std::int64_t>(s) + 1)[p - 1], C3) << "position " << p;
    }
    // UW is kept for rows 1..R-2 only, 0-based in the store.
    for (int i = 1; i <= d.R - 2; ++i) EXPECT_EQ(e.store.UW(static_cast<std::int64_t>(s) + 1)[i - 1], b.solutions[s].UW[i]);
  }
  EXPECT_TRUE(observed_found);

  const StageResult st = SolutionProbabilities(e.store, d);
  ASSERT_FALSE(st.too_large);
  long double sum = 0;
  for (std::size_t s = 0; s < b.solutions.size(); ++s) {
    // The brute-force weight over the sum of all weights; the comparison is relative, so tiny
    // probabilities are checked as closely as large ones.
    const long double want = static_cast<long double>(b.solutions[s].w) / static_cast<long double>(b.W);
    EXPECT_NEAR(static_cast<double>(st.prob[s + 1] / want), 1.0, 1e-15) << "solution " << s + 1;
    sum += st.prob[s + 1];
  }
  EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-15);

  // The four p-values are compared absolutely with the brute-force ones.
  const PValues pv = SigmoidPValues(e.store, st.prob, obs.UW);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(static_cast<double>(pv.p[j]), static_cast<double>(b.p[j]), 1e-15) << "p" << j + 1;
}

// Test names come from Case::name, so each name must be unique and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(
    Data, SigmoidCases,
    ::testing::Values(
        Case{"consecutive", {{1, 1, 2}, {2, 1, 2}, {3, 0, 2}, {4, 2, 3}, {5, 1, 2}, {6, 1, 2}}},
        Case{"consecutive_nine", {{1, 0, 3}, {2, 1, 3}, {3, 1, 3}, {4, 0, 2}, {5, 2, 3}, {6, 1, 3}, {7, 3, 3}, {8, 2, 3}, {9, 2, 3}}},
        Case{"gaps", {{1, 1, 3}, {3, 2, 3}, {4, 0, 2}, {7, 2, 3}, {8, 1, 2}, {9, 2, 3}}},
        Case{"twelve_rows_with_gaps", {{1, 1, 2}, {2, 2, 2}, {3, 0, 2}, {5, 1, 2}, {6, 2, 2}, {7, 0, 2}, {8, 1, 2},
                                       {10, 1, 2}, {11, 2, 2}, {12, 0, 2}, {13, 1, 2}, {14, 2, 2}}},
        Case{"no_row_at_1", {{2, 2, 3}, {3, 1, 3}, {5, 3, 4}, {6, 1, 2}, {7, 2, 3}, {8, 0, 2}, {10, 1, 2}}},
        Case{"zero_trials", {{1, 0, 0}, {2, 2, 4}, {3, 1, 2}, {4, 3, 4}, {5, 0, 2}, {6, 2, 3}}},
        Case{"four_positions", {{1, 1, 2}, {2, 1, 2}, {3, 1, 2}, {4, 1, 2}}},
        Case{"four_rows_spread", {{1, 2, 4}, {4, 1, 3}, {5, 2, 4}, {9, 3, 5}}},
        Case{"five_rows_to_50", {{3, 1, 2}, {12, 2, 3}, {20, 1, 3}, {33, 2, 3}, {50, 1, 2}}},
        Case{"all_successes", {{1, 2, 2}, {2, 2, 2}, {3, 2, 2}, {4, 2, 2}, {5, 2, 2}, {6, 2, 2}}},
        Case{"three_rows", {{1, 1, 2}, {4, 1, 3}, {9, 2, 3}}},
        Case{"two_rows", {{2, 1, 3}, {5, 2, 4}}},
        Case{"three_positions", {{1, 1, 3}, {2, 2, 3}, {3, 1, 3}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Data sets with a single solution: its probability and every p-value must be exactly 1, with no
// rounding.
TEST(SigmoidEdges, SingleSolutionAndFewRowsGiveOne) {
  for (const Rows& rows : {Rows{{1, 1, 3}, {2, 2, 3}, {3, 1, 3}}, Rows{{1, 1, 2}, {4, 1, 3}, {9, 2, 3}},
                           Rows{{2, 1, 3}, {5, 2, 4}}}) {
    const SigmoidData d = Data(rows);
    const ObservedSums obs = ComputeObservedSums(d);
    const Enumerated e = Enumerate(d, obs);
    ASSERT_EQ(e.store.size(), 1);
    const StageResult st = SolutionProbabilities(e.store, d);
    EXPECT_EQ(st.prob[1], 1.0L);
    const PValues pv = SigmoidPValues(e.store, st.prob, obs.UW);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(pv.p[j], 1.0L);
  }
}

// A row without variance counts -9999 in the concave and convex maxima, 0 in the two-tailed one,
// nothing in the cumulative sum; each maximum starts at -999999.
TEST(SigmoidEdges, StatisticsByHand) {
  // Index 0 of E and V is unused; W is 0-based. The listed terms match (E - W) / sqrt(V) by row:
  // row 1 gives (5 - 7) / 2 = -1, row 3 gives (7 - 5) / 1 = 2.
  const std::vector<long double> E{0, 5, 3, 7}, V{0, 4, 0, 1};
  const std::vector<std::int32_t> W{7, 9, 5};
  long double T[4];
  SigmoidStatistics(E, V, 3, W.data(), T);
  EXPECT_EQ(T[0], 2.0L);   // max(-1, -9999, 2)
  EXPECT_EQ(T[1], 1.0L);   // max(1, -9999, -2)
  EXPECT_EQ(T[2], 2.0L);   // max |(-1, 0, 2)|
  EXPECT_EQ(T[3], 5.0L);   // 1 + 4
  const std::vector<long double> V0{0, 0, 0, 0};
  SigmoidStatistics(E, V0, 3, W.data(), T);
  EXPECT_EQ(T[0], -9999.0L);
  EXPECT_EQ(T[1], -9999.0L);
  EXPECT_EQ(T[2], 0.0L);
  EXPECT_EQ(T[3], 0.0L);
  // With no rows no term enters, so the maxima keep their start value and the sum stays 0.
  SigmoidStatistics(E, V, 0, W.data(), T);
  EXPECT_EQ(T[0], -999999.0L);
  EXPECT_EQ(T[1], -999999.0L);
  EXPECT_EQ(T[2], -999999.0L);
  EXPECT_EQ(T[3], 0.0L);
}

// Trials of 1754 (the largest factorial of an 80-bit real) at many positions: the weights stay
// finite, the probabilities are w / sum w (by log-gamma) and sum to 1.
TEST(SigmoidEdges, LargeTrialsDoNotUnderflow) {
  // Consecutive positions from 1, each with 1754 trials.
  const auto rows_of = [](const std::vector<int>& y) {
    Rows rows;
    for (std::size_t i = 0; i < y.size(); ++i) rows.push_back({static_cast<int>(i) + 1, y[i], 1754});
    return rows;
  };
  // Low counts and counts near the trials, so the weights fall at both ends of the factorial
  // range.
  for (const Rows& rows : {rows_of({1, 0, 2, 1, 0, 2, 1, 3, 0, 2, 1, 2}),
                           rows_of({1700, 1754, 1750, 1752, 1753, 1751, 1754, 1749, 1754, 1750})}) {
    const SigmoidData d = Data(rows);
    ASSERT_FALSE(CheckSigmoidData(d.R, d.x, d.y, d.n));
    const ObservedSums obs = ComputeObservedSums(d);
    const Enumerated e = Enumerate(d, obs);
    // More than 100 solutions, so the normalisation spreads over many weights.
    ASSERT_GT(e.store.size(), 100);
    const StageResult st = SolutionProbabilities(e.store, d);
    std::vector<long double> lw;
    // Lies below any finite log weight; a literal this large needs the long double range.
    long double mx = -1e4000L;
    for (const auto& c : e.counts) {
      long double l = 0;
      // log of 1 / (y! (n - y)!) summed over the positions, with np(p) the trials at p.
      for (int p = 1; p <= d.K; ++p) l -= std::lgamma(c[p] + 1.0L) + std::lgamma(d.np(p) - c[p] + 1.0L);
      lw.push_back(l);
      mx = std::max(mx, l);
    }
    long double tot = 0;
    // Subtracting the largest log weight first makes the largest weight 1, so the exponentials
    // cannot all underflow to 0.
    for (long double& l : lw) tot += l = std::exp(l - mx);
    long double sum = 0;
    for (std::size_t s = 0; s < lw.size(); ++s) {
      EXPECT_NEAR(static_cast<double>(st.prob[s + 1]), static_cast<double>(lw[s] / tot), 1e-12);
      sum += st.prob[s + 1];
    }
    EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-15);
    const PValues pv = SigmoidPValues(e.store, st.prob, obs.UW);
    // Slack of 1e-15 above 1 allows for rounding in the summed probabilities.
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(pv.p[j] >= 0 && pv.p[j] <= 1 + 1e-15L) << j;
  }
}

// Ranges far wider than the others (counted after them): the solutions, in their order, against
// a filter of the whole box of counts in lexicographic order, and their probabilities against
// w / sum w with w = prod 1 / (y! (n - y)!) by log-gamma.
TEST(SigmoidEdges, WideRangesAgreeWithTheBoxFilter) {
  // Each set has two ranges far wider than the rest, which the counter moves to the end of its
  // variable order.
  for (const Rows& rows : {Rows{{1, 1, 2}, {2, 0, 2}, {3, 70, 80}, {4, 1, 2}, {5, 60, 80}, {6, 1, 2}, {7, 2, 3}},
                           Rows{{2, 1, 2}, {3, 30, 70}, {5, 1, 2}, {6, 0, 1}, {8, 55, 70}, {9, 1, 3}, {11, 2, 3}},
                           Rows{{1, 2, 3}, {2, 1, 2}, {3, 40, 100}, {4, 1, 2}, {5, 70, 100}, {6, 0, 2}, {7, 1, 3}, {8, 2, 2}}}) {
    const SigmoidData d = Data(rows);
    const ObservedSums obs = ComputeObservedSums(d);
    const Enumerated e = Enumerate(d, obs);
    ASSERT_EQ(e.end, EnumerationEnd::Complete);
    // the box filter
    std::vector<int> xr{0}, yr{0};
    for (const auto& r : rows) xr.push_back(r[0]), yr.push_back(r[1]);
    const std::vector<std::int64_t> want = quorlin_test::BruteRowSumsUW(xr, yr);
    std::vector<std::vector<std::int32_t>> box;
    // An odometer over the rows: cur[i] runs 0..n of row i, with index 0 unused.
    std::vector<int> cur(rows.size() + 1, 0);
    for (bool more = true; more;) {
      const std::vector<std::int64_t> got = quorlin_test::BruteRowSumsUW(xr, cur);
      if (got[0] == want[0] && got[1] == want[1] && got.back() == want.back()) {  // Yr[R], US[R-1], UW[R-2]
        std::vector<std::int32_t> by_position(static_cast<std::size_t>(d.K) + 1, 0);
        // Spreads the row counts over the positions, with 0 where no row is, matching the layout
        // of e.counts.
        for (std::size_t i = 1; i < cur.size(); ++i) by_position[static_cast<std::size_t>(xr[i])] = cur[i];
        box.push_back(by_position);
      }
      // The last row turns fastest and carries leftward: with n = {2, 2}, cur (0, 2) becomes (1,
      // 0). Since positions increase, this is lexicographic order by position, the order Run sorts
      // into.
      std::size_t i = rows.size();
      while (i >= 1 && cur[i] == rows[i - 1][2]) cur[i--] = 0;
      more = i >= 1;
      if (more) ++cur[i];
    }
    // At least three solutions, so their order is really tested.
    ASSERT_GE(box.size(), 3u);
    ASSERT_EQ(e.counts, box);
    const StageResult st = SolutionProbabilities(e.store, d);
    std::vector<long double> lw;
    long double mx = -1e4000L, tot = 0;
    for (const auto& c : e.counts) {
      long double l = 0;
      for (int p = 1; p <= d.K; ++p) l -= std::lgamma(c[p] + 1.0L) + std::lgamma(d.np(p) - c[p] + 1.0L);
      lw.push_back(l);
      mx = std::max(mx, l);
    }
    for (long double& l : lw) tot += l = std::exp(l - mx);
    for (std::size_t s = 0; s < lw.size(); ++s) EXPECT_NEAR(static_cast<double>(st.prob[s + 1]), static_cast<double>(lw[s] / tot), 1e-12);
  }
}

// ---------------------------------------------------------------- capacities

const Rows kNine{{1, 0, 3}, {2, 1, 3}, {3, 1, 3}, {4, 0, 2}, {5, 2, 3}, {6, 1, 3}, {7, 3, 3}, {8, 2, 3}, {9, 2, 3}};

struct RunText {
  SigmoidRun run;
  std::string console, file;
};

// The console reads from a stream of two empty lines and writes to a string; the results file
// writes to a second string, so both outputs can be compared.
RunText RunSigmoidTest(const Rows& rows, const Capacities& caps) {
  const SigmoidData d = Data(rows);
  std::istringstream in("\n\n");
  std::ostringstream out, file;
  console::Console con(in, out);
  console::ResultsFile csv(file, "test.csv");
  RunText r;
  r.run = SigmoidTest(d, con, csv, caps);
  r.console = out.str();
  r.file = file.str();
  return r;
}

// A store exactly as large as the number of solutions passes; one smaller is refused.
TEST(SigmoidCapacities, MoreSolutionsThanTheStoreHoldsAreRefused) {
  const std::int64_t Ns = static_cast<std::int64_t>(Brute(kNine).solutions.size());
  Capacities caps;
  caps.solutions = Ns;
  RunText r = RunSigmoidTest(kNine, caps);
  EXPECT_FALSE(r.run.refused);
  EXPECT_EQ(r.run.Ns, Ns);
  caps.solutions = Ns - 1;
  r = RunSigmoidTest(kNine, caps);
  const std::string line = "Error : more than " + std::to_string(Ns - 1) + " solutions; the test is not computed.";
  ASSERT_TRUE(r.run.refused);
  EXPECT_EQ(*r.run.refused, line);
  // refused at once, before the enumeration and its progress lines
  EXPECT_EQ(r.console, line + "\n");
  // The results file ends its lines with CRLF, and the refusal follows an empty line.
  EXPECT_TRUE(r.file.ends_with("\r\n\r\n" + line + "\r\n")) << r.file;
  EXPECT_EQ(r.console.find("# of solutions"), std::string::npos);
}

// Eight positions of 1754 trials: the observed vector plus t_1..t_5 times the third differences
// (1, -3, 3, -1) at positions k..k+3 keeps every sum, and with |t| <= 9 every count stays within
// 0..1754 (the counts lie in 98..1681, and a count moves by at most 8 |t|): at least 19^5
// solutions, refused by the count at once.
TEST(SigmoidCapacities, ManySolutionsOfLargeCountsAreRefused) {
  const SigmoidData d = Data({{1, 663, 1754}, {2, 308, 1754}, {3, 808, 1754}, {4, 1333, 1754},
                              {5, 98, 1754}, {6, 148, 1754}, {7, 1681, 1754}, {8, 1097, 1754}});
  const ObservedSums obs = ComputeObservedSums(d);
  // Every upper bound leaves room for a count to rise by 8 times 9 = 72.
  for (int p = 1; p <= 8; ++p) ASSERT_GE(obs.ub[p], d.yp(p) + 8 * 9) << p;
  SolutionCounter counter(d, obs, 100000, 1000000, 50000000);
  // Both limits, 100000 and 2000000, are below 19^5 = 2476099, so the count stops at the limit.
  EXPECT_EQ(counter.Count(), SolutionCounter::End::MoreThanLimit);
  SolutionCounter larger(d, obs, 2000000, 1000000, 50000000);
  EXPECT_EQ(larger.Count(), SolutionCounter::End::MoreThanLimit);
}

// Full stage tables stop the test after the number of solutions; a count that would keep too many
// needs or try too many values is refused at once, like too many solutions.
TEST(SigmoidCapacities, FullTablesStopTheTest) {
  const SigmoidData d = Data(kNine);
  const ObservedSums obs = ComputeObservedSums(d);
  const Enumerated e = Enumerate(d, obs);
  // distinct triples and quadruples by stage, counted here
  auto distinct = [&](int first, int len) {
    std::set<std::vector<std::int32_t>> keys;
    for (std::int64_t s = 1; s <= e.store.size(); ++s)
      keys.insert(std::vector<std::int32_t>(e.store.C3(s) + first - 1, e.store.C3(s) + first - 1 + len));
    return static_cast<std::int64_t>(keys.size());
  };
  const std::int64_t c1 = distinct(1, 3), f2 = distinct(1, 4);
  std::int64_t most_triples = 0;
  for (int k = 2; k <= d.K - 2; ++k) most_triples = std::max(most_triples, distinct(k, 3));
  // The later stages must hold more triples than the first, so that a capacity of c1 passes the
  // first stage and fails a later one.
  ASSERT_GT(most_triples, c1);
  // the needs and values of a count that fits
  SolutionCounter counter(d, obs, 100000, 1000000, 50000000);
  ASSERT_EQ(counter.Count(), SolutionCounter::End::Counted);
  // The needs kept and the values tried by a count that fits; used as exact capacities they still
  // fit, and one less makes the count stop.
  const std::int64_t states = counter.states(), steps = counter.steps();

  const std::string count_line = "Error : too many partial sums to count the solutions; the test is not computed.";
  struct Limit {
    std::int64_t triples, quadruples, states, steps;
    const char* message;
    // A nullptr message means the run must fit and print its p-values.
    bool at_once;  // refused before the number of solutions
  } limits[] = {
      {c1 - 1, 1000000, states, steps, "Too large C1!", false},
      {c1, 1000000, states, steps, "Too large Ck!", false},
      {1000000, f2 - 1, states, steps, "Too large f!", false},
      {most_triples, 1000000, states, steps, nullptr, false},
      {most_triples, 1000000, states - 1, steps, count_line.c_str(), true},
      {most_triples, 1000000, states, steps - 1, count_line.c_str(), true},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(std::string(l.message ? l.message : "fits") + " " + std::to_string(l.states) + " needs, " +
                 std::to_string(l.steps) + " values");
    Capacities caps;
    caps.triples = l.triples;
    caps.quadruples = l.quadruples;
    caps.counting_states = l.states;
    caps.counting_steps = l.steps;
    const RunText r = RunSigmoidTest(kNine, caps);
    if (!l.message) {
      EXPECT_FALSE(r.run.refused);
      EXPECT_EQ(r.run.Ns, e.store.size());
      EXPECT_NE(r.console.find("p(concave):"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r.run.refused);
    EXPECT_EQ(*r.run.refused, l.message);
    EXPECT_EQ(r.file.find("p("), std::string::npos);
    // A refusal by the count comes before the number of solutions; a refusal by a stage table
    // comes after it, once that number is printed and written to the file.
    if (l.at_once) {
      EXPECT_EQ(r.console, std::string(l.message) + "\n");
      EXPECT_TRUE(r.file.ends_with("\r\n\r\n" + std::string(l.message) + "\r\n")) << r.file;
    } else {
      EXPECT_TRUE(r.console.ends_with("\nError!:  " + std::string(l.message) + "\n")) << r.console;
      // The file's last row holds the number of solutions, formatted to width 10, and is followed
      // by an empty line.
      EXPECT_TRUE(r.file.ends_with("\r\n# of solutions,," + console::FormatInt(e.store.size(), 10) + "\r\n\r\n"));
    }
  }
}

// ---------------------------------------------------------------- refusals

TEST(SigmoidData, RefusedRows) {
  struct Bad {
    Rows rows;
    const char* line;
  } cases[] = {
      {{{0, 1, 2}, {2, 1, 2}}, "Error : the positions must lie between 1 and 50 (row 1)."},
      {{{1, 1, 2}, {51, 1, 2}}, "Error : the positions must lie between 1 and 50 (row 2)."},
      {{{1, 1, 2}, {3, 1, 2}, {3, 0, 2}}, "Error : the positions must increase strictly (x[3] = 3 after 3)."},
      {{{1, 1, 2}, {3, 1, 2}, {2, 0, 2}}, "Error : the positions must increase strictly (x[3] = 2 after 3)."},
      {{{1, 1, 2}, {2, -1, 2}}, "Error : the counts must not be negative (row 2)."},
      {{{1, 3, 2}, {2, 1, 2}}, "Error : the successes must not exceed the trials (row 1)."},
      {{{1, 1, 2}, {2, 1, 1755}}, "Error : the trials must not exceed 1754 (row 2)."},
      {{{4, 1, 2}}, "Error : at least two rows are needed."},
      {{}, "Error : at least two rows are needed."},
  };
  for (const Bad& c : cases) {
    const int R = static_cast<int>(c.rows.size());
    // platform::Vector is indexed from 1 here, through x(i).
    platform::Vector<std::int32_t> x(R), y(R), n(R);
    for (int i = 1; i <= R; ++i) x(i) = c.rows[i - 1][0], y(i) = c.rows[i - 1][1], n(i) = c.rows[i - 1][2];
    const std::optional<std::string> got = CheckSigmoidData(R, x, y, n);
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(*got, c.line);
  }
  // The limits themselves are accepted: positions 1 and 50, zero trials, 1754 trials and successes
  // equal to the trials.
  const Rows good{{1, 0, 0}, {50, 1754, 1754}};
  platform::Vector<std::int32_t> x(2), y(2), n(2);
  for (int i = 1; i <= 2; ++i) x(i) = good[i - 1][0], y(i) = good[i - 1][1], n(i) = good[i - 1][2];
  EXPECT_FALSE(CheckSigmoidData(2, x, y, n));
}

}  // namespace
}  // namespace quorlin
