#include "tessaly/MainProc/halgo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace {

using platform::Matrix;
using platform::Vector;
using Table = std::vector<std::vector<double>>;

Matrix<double> ToMatrix(const Table& t) {
  Matrix<double> m(static_cast<int>(t.size()), static_cast<int>(t[0].size()));
  for (int i = 1; i <= m.rows(); ++i)
    for (int j = 1; j <= m.cols(); ++j) m(i, j) = t[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
  return m;
}

// The largest-root test's own lines for a table, with its root and p-value.
struct Outcome {
  std::string lines;
  double root = 0.0, p = 0.0;
};
Outcome Whtest(const Table& t, int nref, bool print, bool plot) {
  Outcome r;
  const Matrix<double> m = ToMatrix(t);
  MAINPROC::OutputCapture cap;
  MAINPROC::WHTEST_GSD(m.rows(), m.cols(), nref, m, MAINPROC::MY_COMMON.CONTRAST_TYPE, print, plot,
                       r.root, r.p);
  r.lines = cap.report;
  return r;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string Result(const Outcome& t, int df1, int df2, const std::string& label = "") {
  return " Largest root = " + STRINGLIB::DTOA(t.root, 13, 3) + (t.p <= 0.05 ? "*" : " ") +
         "   p = " + STRINGLIB::DTOC(t.p) + " by " + label + "Wishart(" + std::to_string(df1) + "," +
         std::to_string(df2) + ")";
}

// Run state for a table as read; the goodness-of-fit root is taken as ROOT0.
class Search : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TESSALY_EDITOR", "", 1); }
  void TearDown() override {
    MAINPROC::ResetRunState();
    MAINPROC::LARGEST_ROOT_SEAM = {};
  }

  void Start(const Table& t, int contrastType = 0) {
    using namespace MAINPROC;
    ResetRunState();
    const int n = static_cast<int>(t.size()), m = static_cast<int>(t[0].size());
    MY_COMMON.ALPHA = 0.05;
    MY_COMMON.N0 = n;
    MY_COMMON.M0 = m;
    MY_COMMON.CONTRAST_TYPE = contrastType;
    for (int s = 1; s <= 5; ++s) MY_COMMON.OUTF[static_cast<std::size_t>(s)] = false;
    DAT0 = ToMatrix(t);
    NO.assign(n);
    MO.assign(m);
    for (int i = 1; i <= n; ++i) NO(i) = i;
    for (int j = 1; j <= m; ++j) MO(j) = j;
    NGS.assign(n, 0);
    IGS.assign(n, n, 0);
    gof = Whtest(t, n, false, true);
    MY_COMMON.ROOT0 = gof.root;
    N = n;
    M = m;
    DAT = DAT0;
  }
  // Runs the search; true when it ended the run.
  bool Run(const std::vector<std::pair<int, int>>& merges) {
    Vector<int> IA(N), IB(N);
    for (std::size_t s = 0; s < merges.size(); ++s) {
      IA(static_cast<int>(s) + 1) = merges[s].first;
      IB(static_cast<int>(s) + 1) = merges[s].second;
    }
    MAINPROC::OutputCapture cap;
    bool ended = false;
    try {
      MAINPROC::HALGO(N, M, N * (N - 1) / 2, MAINPROC::MY_COMMON.CONTRAST_TYPE, DAT, IA, IB);
    } catch (const MAINPROC::RunEnded& e) {
      ended = true;
      EXPECT_EQ(e.status, 0);
    }
    report = cap.report;
    EXPECT_EQ(cap.window, cap.report);
    return ended;
  }

  int N = 0, M = 0;
  Matrix<double> DAT;
  Outcome gof;
  std::string report;
};

const std::string kTitle = " ## Search for a significant classification with a stopping rule ##";
const std::string kBetween = " # Testing the between variation by the generalized chi-squared distance #";
const std::string kSearchEnd = " ## End of search for a significant classification ##";
const std::string kSummaryTitle = " ## Summary of classifications and relative contribution (%) ##";
const std::string kBanner = " ### End of row-wise multiple comparisons for a two-way contingency table ###";

std::string Summary(const std::vector<std::string>& groups, const Outcome& pooled, double root0,
                    const std::string& pct) {
  std::vector<std::string> l = {kSummaryTitle, ""};
  l.insert(l.end(), groups.begin(), groups.end());
  l.push_back("");
  return Join(l) + pooled.lines +
         Join({" Largest root (Summary, Original) = (" + STRINGLIB::DTOA(pooled.root, 13, 3) + ",  " +
                   STRINGLIB::DTOA(root0, 13, 3) + ")",
               "", " Relative contribution (%) = " + pct, "", " ## End of summary ##", "", kBanner});
}

// Two rows: K = 2 repeats the goodness-of-fit test and decides with two one-row groups.
TEST_F(Search, TwoRowsEndFinal) {
  const Table t = {{30, 5, 5}, {5, 30, 5}};
  Start(t);
  const Outcome between = Whtest(t, 2, false, false);
  // The one root is Pearson's X^2 = 250/7, its p-value the chi-squared tail with 2 degrees of
  // freedom, exp(-X^2 / 2).
  EXPECT_NEAR(between.root, 250.0 / 7.0, 1e-12);
  EXPECT_NEAR(between.p, std::exp(-125.0 / 7.0), 1e-12 * between.p);
  ASSERT_TRUE(Run({{1, 2}}));
  const std::string expected =
      Join({kTitle, "", " K = 2", "", " G[1] = 1 ", " G[2] = 2 ", "", kBetween, ""}) + between.lines +
      Join({Result(between, 1, 2), "", " # End of between test #", "", kSearchEnd, ""}) +
      Summary({" G[1] = 1 ", " G[2] = 2 "}, gof, gof.root, "  100.00");
  EXPECT_EQ(report, expected);
  EXPECT_EQ(MAINPROC::NGS.std(), (std::vector<int>{1, 1}));
}

// K = 2 splits {1, 2} (all counts in column 1: fixed without a test) from {3, 4} (significant
// within): rows 3 and 4 are reshuffled over columns 2 and 3.
TEST_F(Search, ReshuffleWithOneColumnCluster) {
  const Table t = {{10, 0, 0}, {20, 0, 0}, {0, 30, 5}, {0, 5, 30}};
  Start(t);
  const Outcome between = Whtest({{30, 0, 0}, {0, 35, 35}}, 4, false, false);
  const Outcome within = Whtest({{30, 5}, {5, 30}}, 2, false, false);
  // pooled: X^2 = 49 + 21 + 21 + 9; within: 4 * 12.5^2 / 17.5 (one root each)
  EXPECT_NEAR(between.root, 100.0, 1e-9);
  EXPECT_NEAR(within.root, 250.0 / 7.0, 1e-9);
  EXPECT_NEAR(within.p, std::erfc(std::sqrt(within.root / 2)), 1e-12);  // chi-squared, 1 df
  ASSERT_FALSE(Run({{1, 2}, {3, 4}, {1, 3}}));
  const std::string expected =
      Join({kTitle, "", " K = 2", "", " G[1] = 1 2 ", " G[3] = 3 4 ", "", kBetween, ""}) +
      between.lines +
      Join({Result(between, 3, 2), "", " # End of between test #", "",
            " # Testing the variation within cluster G[1] by the largest root #", "",
            " G[1] = 1 2   is fixed.           ", "", " # End of within test for G[1] #", "",
            " # Testing the variation within cluster G[3] by the largest root #", ""}) +
      within.lines +
      Join({Result(within, 1, 1), "", " G[3] = 3 4   is reshuffled.      ", "",
            " # End of within test for G[3] #", "", kSearchEnd, ""});
  EXPECT_EQ(report, expected);
  EXPECT_EQ(N, 2);
  EXPECT_EQ(M, 2);
  EXPECT_EQ(DAT(1, 1), 30);
  EXPECT_EQ(DAT(1, 2), 5);
  EXPECT_EQ(DAT(2, 1), 5);
  EXPECT_EQ(DAT(2, 2), 30);
  EXPECT_EQ(MAINPROC::NO(1), 3);
  EXPECT_EQ(MAINPROC::NO(2), 4);
  EXPECT_EQ(MAINPROC::MO(1), 2);
  EXPECT_EQ(MAINPROC::MO(2), 3);
  EXPECT_EQ(MAINPROC::NGS.std(), (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(MAINPROC::IGS(1, 1), 1);
  EXPECT_EQ(MAINPROC::IGS(1, 2), 2);

  // The next pass: rows 3 and 4 (as read) split at K = 2 and the run ends; the summary joins
  // the group fixed before with the two fixed now.
  const Outcome between2 = Whtest({{30, 5}, {5, 30}}, 2, false, false);
  ASSERT_TRUE(Run({{1, 2}}));
  EXPECT_NE(report.find(" G[3] = 3 \n G[4] = 4 \n"), std::string::npos);
  EXPECT_NE(report.find(Result(between2, 1, 1)), std::string::npos);
  EXPECT_EQ(MAINPROC::NGS.std(), (std::vector<int>{2, 0, 1, 1}));
  const Outcome pooled = Whtest({{30, 0, 0}, {0, 30, 5}, {0, 5, 30}}, 4, false, true);
  const std::string tail = Summary({" G[1] = 1 2 ", " G[3] = 3 ", " G[4] = 4 "}, pooled, gof.root,
                                   STRINGLIB::DTOA(pooled.root / gof.root * 100.0, 8, 2));
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
}

// No between test is significant: the pass ends, final, with the groups of K = N.
TEST_F(Search, UndecidedPassEndsWithTheGroupsOfKEqualsN) {
  const Table t = {{10, 10, 10}, {10, 11, 10}, {11, 10, 10}};
  Start(t);
  const Outcome k2 = Whtest({{20, 21, 20}, {11, 10, 10}}, 3, false, false);
  const Outcome k3 = Whtest(t, 3, false, false);
  // K = 2: Pearson's X^2 of the pooled table, 0.0748...; both p-values far above 0.05.
  EXPECT_NEAR(k2.root, 0.07480823140740236, 1e-12);
  ASSERT_GT(k2.p, 0.05);
  ASSERT_GT(k3.p, 0.05);
  ASSERT_TRUE(Run({{1, 2}, {1, 3}}));
  const std::string expected =
      Join({kTitle, "", " K = 2", "", " G[1] = 1 2 ", " G[3] = 3 ", "", kBetween, ""}) + k2.lines +
      Join({Result(k2, 2, 2), "", " # End of between test #", "", " K = 3", "", " G[1] = 1 ",
            " G[2] = 2 ", " G[3] = 3 ", "", kBetween, ""}) +
      k3.lines + Join({Result(k3, 2, 2), "", " # End of between test #", "", kSearchEnd, ""}) +
      Summary({" G[1] = 1 ", " G[2] = 2 ", " G[3] = 3 "}, gof, gof.root, "  100.00");
  EXPECT_EQ(report, expected);
  EXPECT_EQ(MAINPROC::NGS.std(), (std::vector<int>{1, 1, 1}));
}

// Every cluster significant within at K = 2 (S = K): the search goes on to K = 3, where the
// flags are cleared and set again; rows 1 and 2 then form a cluster that is fixed.
TEST_F(Search, AllClustersSignificantGoesOnWithTheNextK) {
  // First, K = 2 with {1, 2, 3, 6} significant within and {4, 5} (equal rows) not: S = 1.
  const Table t = {{40, 2, 2}, {40, 2, 2}, {2, 40, 2}, {2, 2, 40}, {2, 2, 40}, {2, 40, 2}};
  Start(t);
  ASSERT_FALSE(Run({{1, 2}, {4, 5}, {3, 6}, {1, 3}, {1, 4}}));
  EXPECT_NE(report.find(" G[1] = 1 2 3 6   is reshuffled.      "), std::string::npos);
  EXPECT_NE(report.find(" G[4] = 4 5   is fixed.           "), std::string::npos);
  EXPECT_EQ(report.find(" K = 3"), std::string::npos);
  EXPECT_EQ(N, 4);

  // Now a table where both clusters of K = 2 are significant within.
  const Table u = {{40, 2, 2}, {2, 40, 2}, {2, 2, 40}, {40, 2, 3}};
  Start(u);
  // K = 2: {1, 2} and {3, 4}, both mixed; K = 3: {1, 2}, {3}, {4}; {1, 2} significant -> S = 1.
  ASSERT_FALSE(Run({{1, 2}, {3, 4}, {1, 3}}));
  const std::size_t k3 = report.find(" K = 3");
  ASSERT_NE(k3, std::string::npos);
  EXPECT_NE(report.find(" G[1] = 1 2   is reshuffled.      "), std::string::npos);
  EXPECT_NE(report.find(" G[3] = 3 4   is reshuffled.      "), std::string::npos);
  EXPECT_EQ(report.find(" K = 4"), std::string::npos);
  EXPECT_EQ(N, 2);
  EXPECT_EQ(MAINPROC::NO(1), 1);
  EXPECT_EQ(MAINPROC::NO(2), 2);
  EXPECT_EQ(MAINPROC::NGS.std(), (std::vector<int>{0, 0, 1, 1}));
}

// Change-point contrasts name the distribution "Non-orthogonal Wishart(".
// The between test at K = 2 pools rows 1 and 2 and tests with NREF = N = 3: its root and p-value
// as the oracle gives them (testdata/gof_oracle.txt, case pooledcp).
TEST_F(Search, ChangePointLabel) {
  const Table t = {{16, 10, 6}, {10, 16, 6}, {6, 8, 18}};
  Start(t, 1);
  Run({{1, 2}, {1, 3}});
  EXPECT_NE(report.find("by Non-orthogonal Wishart(2,2)"), std::string::npos);
  EXPECT_EQ(report.find(" by Wishart("), std::string::npos);
  const std::string head = " Largest root =        18.557*   p = ";
  const std::size_t at = report.find(head);
  ASSERT_NE(at, std::string::npos) << report;
  const std::size_t end = report.find(" by Non-orthogonal Wishart(2,2)\n", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_NEAR(std::stod(report.substr(at + head.size(), end - at - head.size())), 0.013600003382672265,
              1.6e-7);
}

// A table and the merge list of each of its passes, for the reuse of within tests.
// calls[t] = {without reuse, with reuse}: the WHTEST_GSD calls of the passes (summary included)
// with contrast type t and print switches 3 and 5 off, counted by hand from the clusters
// tested at each K.
struct ReuseCase {
  const char* name;
  Table table;
  std::vector<std::vector<std::pair<int, int>>> passes;
  std::pair<long long, long long> calls[2];
  std::string line;  // a line the report must hold
};

const ReuseCase kReuseCases[] = {
    // Three pairs, each of two different rows. K = 2: {1, 2}, {3, 4, 5, 6}, both significant
    // within; K = 3: {1, 2} again, {3, 4}, {5, 6}, all significant; K = 4: {1, 2} and {3, 4}
    // again, {5}, {6}: reshuffled. Then rows 1 to 4 split at K = 2 and again at K = 3, where
    // {1, 2} recurs; the third pass (rows 1 and 2) ends the run with its summary.
    // Without reuse: pass 1 3 + 4 + 3, pass 2 3 + 2, pass 3 1, summary 1 = 17; with: 3 + 3 + 1,
    // 3 + 1, 1, 1 = 13.
    {"RecurringClusters",
     {{40, 2, 2}, {2, 40, 2}, {2, 2, 40}, {40, 2, 2}, {2, 40, 2}, {2, 2, 40}},
     {{{1, 2}, {3, 4}, {5, 6}, {3, 5}, {1, 3}}, {{1, 2}, {3, 4}, {1, 3}}, {{1, 2}}},
     {{17, 13}, {17, 13}},
     " G[1] = 1 2   is reshuffled.      "},
    // Pass 1: K = 2 is not significant between; at K = 3 {1, 2} (alike rows) is fixed, {3, 4}
    // and {5, 6} are reshuffled. In pass 2 the current rows 1 and 2 are rows 3 and 4 as read:
    // their cluster is tested afresh (a result kept from the first pass would call it fixed),
    // and recurs at K = 3; pass 3 ends the run. Without reuse: 1 + 4, 3 + 2, 1, summary 1 = 12;
    // with: 1 + 4, 3 + 1, 1, 1 = 11.
    {"ReshuffledSecondPass",
     {{10, 10, 10}, {11, 10, 10}, {40, 2, 2}, {2, 40, 2}, {2, 2, 40}, {40, 2, 3}},
     {{{1, 2}, {3, 4}, {5, 6}, {3, 5}, {1, 3}}, {{1, 2}, {3, 4}, {1, 3}}, {{1, 2}}},
     {{12, 11}, {12, 11}},
     " G[1] = 1 2   is fixed.           "},
    // Two clusters of two rows each, {1, 2} and {4, 5}, at K = 3, with other results; {1, 2, 3}
    // before has the same representative and more rows. K = 2: {1, 2, 3}, {4, 5}, both
    // significant within; K = 3: {1, 2} (new), {3}, {4, 5} (again): rows 1, 2, 4, 5 are
    // reshuffled. Pass 2 splits them into {1, 2} and {4, 5} (current rows 3 and 4) at K = 2 and
    // K = 3, where {1, 2} recurs; pass 3 (rows 1 and 2) ends the run. Without reuse: 3 + 3,
    // 3 + 2, 1, summary 1 = 13; with: 3 + 2, 3 + 1, 1, 1 = 11.
    {"SameSizeOtherRows",
     {{40, 2, 2}, {2, 40, 2}, {30, 10, 20}, {2, 30, 2}, {2, 2, 30}},
     {{{1, 2}, {4, 5}, {1, 3}, {1, 4}}, {{1, 2}, {3, 4}, {1, 3}}, {{1, 2}}},
     {{13, 11}, {13, 11}},
     " G[4] = 4 5   is reshuffled.      "},
    // {1, 2} has counts in column 1 only: "is fixed." without a test, at K = 2 as without reuse.
    // Pass 2 (rows 3 and 4) ends the run. 2, 1, summary 1 = 4 either way.
    {"OneKeptColumn",
     {{10, 0, 0}, {20, 0, 0}, {0, 30, 5}, {0, 5, 30}},
     {{{1, 2}, {3, 4}, {1, 3}}, {{1, 2}}},
     {{4, 4}, {4, 4}},
     " G[1] = 1 2   is fixed.           "},
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class WithinReuse : public Search, public ::testing::WithParamInterface<ReuseCase> {
 protected:
  // Every pass of the case, its report lines joined, with the print switches 3 and 5 and reuse
  // as given; CALLS gets the WHTEST_GSD calls of the passes.
  std::string RunPasses(int contrastType, bool switch3, bool switch5, bool reuse,
                        long long& calls) {
    const ReuseCase& c = GetParam();
    Start(c.table, contrastType);
    MAINPROC::MY_COMMON.OUTF[3] = switch3;
    MAINPROC::MY_COMMON.OUTF[5] = switch5;
    MAINPROC::LARGEST_ROOT_SEAM = {0, reuse};
    std::string all;
    for (std::size_t pass = 0; pass < c.passes.size(); ++pass) {
      const bool ended = Run(c.passes[pass]);
      all += report;
      EXPECT_EQ(ended, pass + 1 == c.passes.size()) << "pass " << pass + 1;
      if (ended) break;
    }
    calls = MAINPROC::LARGEST_ROOT_SEAM.calls;
    return all;
  }
};

// With and without reuse the reports are the same byte for byte, for both contrast types; with
// switches 3 and 5 off the search makes fewer tests, with either on it makes every test.
TEST_P(WithinReuse, SameReportWithFewerTestsOnlyWhenTheTestsPrintLittle) {
  const ReuseCase& c = GetParam();
  for (int contrastType : {0, 1}) {
    for (const auto& [switch3, switch5] : {std::pair{false, false}, {true, false}, {false, true}}) {
      SCOPED_TRACE(::testing::Message() << "contrast type " << contrastType << ", switches 3, 5 = "
                                        << switch3 << ", " << switch5);
      long long callsOff = 0, callsOn = 0;
      const std::string off = RunPasses(contrastType, switch3, switch5, false, callsOff);
      const std::string on = RunPasses(contrastType, switch3, switch5, true, callsOn);
      EXPECT_EQ(on, off);
      EXPECT_NE(on.find("\n" + c.line + "\n"), std::string::npos);
      const auto& [expectedOff, expectedOn] = c.calls[contrastType];
      EXPECT_EQ(callsOff, expectedOff);
      EXPECT_EQ(callsOn, switch3 || switch5 ? expectedOff : expectedOn);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WithinReuse, ::testing::ValuesIn(kReuseCases),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
