#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace {

using platform::Matrix;
using platform::Vector;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string l;
  while (std::getline(s, l)) lines.push_back(l);
  return lines;
}

// Lines of singular vectors and coordinates have a sign of the decomposition's choosing.
std::string Unsigned(std::string s) {
  for (char& c : s)
    if (c == '-') c = ' ';
  return s;
}

class PassReport : public ::testing::Test {
 protected:
  void SetUp() override {
    MAINPROC::ResetRunState();
    MAINPROC::MY_COMMON.ALPHA = 0.05;
    setenv("TESSALY_EDITOR", "", 1);
  }
  void TearDown() override { MAINPROC::ResetRunState(); }

  // Runs HDISS on `rows`; returns true when it ended the run.
  bool Run(const std::vector<std::vector<double>>& rows, int pass, int type) {
    const int N = static_cast<int>(rows.size()), M = static_cast<int>(rows[0].size());
    Matrix<double> dat(N, M);
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= M; ++j) dat(i, j) = rows[i - 1][j - 1];
    if (MAINPROC::NO.size() < N) {
      MAINPROC::NO.assign(N);
      for (int i = 1; i <= N; ++i) MAINPROC::NO(i) = i;
    }
    if (MAINPROC::MO.size() < M) {
      MAINPROC::MO.assign(M);
      for (int j = 1; j <= M; ++j) MAINPROC::MO(j) = j;
    }
    MAINPROC::PassArrays a;
    a.Allocate(N, M);
    try {
      MAINPROC::HDISS(N, M, N * (N - 1) / 2, pass, type, dat, a.R, a.C, a.Z, a.HCC, a.DISS);
    } catch (const MAINPROC::RunEnded&) {
      return true;
    }
    return false;
  }
  MAINPROC::OutputCapture cap;
};

// The whole report of a table whose numbers are known in closed form: column totals 1, 1, 2
// (the contrast example), rows (1, 0, 1) and (0, 1, 1): distance 2, one root 2 = Pearson's X^2,
// p = exp(-1) by the chi-squared tail with 2 degrees of freedom, so independence stands.
TEST_F(PassReport, FirstPassThatEndsTheRun) {
  MAINPROC::MY_COMMON.OUTF[3] = false;
  EXPECT_TRUE(Run({{1, 0, 1}, {0, 1, 1}}, 1, 0));
  const std::vector<std::string> expected = {
#include "tessaly/MainProc/testdata/small_report_lines.inc"
      " ### End of row-wise multiple comparisons for a two-way contingency table ###",
  };
  const std::vector<std::string> got = Lines(cap.report);
  ASSERT_EQ(got.size(), expected.size()) << cap.report;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool signed_free = (i >= 26 && i <= 27) || (i >= 33 && i <= 34);
    EXPECT_EQ(signed_free ? Unsigned(got[i]) : got[i], expected[i]) << "line " << i + 1;
  }
  // The first singular vector has opposite signs, so have the x coordinates.
  EXPECT_NE(got[26][4] == '-', got[27][4] == '-');
  EXPECT_NE(got[33][9] == '-', got[33][19] == '-');
  EXPECT_EQ(cap.window, cap.report);
}

TEST_F(PassReport, SignificantFirstPassGoesOnAndKeepsTheRoot) {
  // Fisher's Caithness table: the largest root 1073.331 (tools/oracles/mainproc_gof.py).
  EXPECT_FALSE(Run({{326, 38, 241, 110, 3}, {688, 116, 584, 188, 4}, {343, 84, 909, 412, 26},
                    {98, 48, 403, 681, 85}},
                   1, 0));
  EXPECT_NEAR(MAINPROC::MY_COMMON.ROOT0, 1073.3314791758642, 1e-9);
  const std::vector<std::string> got = Lines(cap.report);
  ASSERT_GE(got.size(), 4u);
  const std::string& result = got[got.size() - 4];
  EXPECT_EQ(result.substr(0, 37), " Largest root =      1073.331*   p = ");
  EXPECT_EQ(result.substr(result.size() - 16), " by Wishart(3,4)");
  EXPECT_EQ(got[got.size() - 2], " ## End of goodness of fit test ##");
  EXPECT_EQ(got.back(), "");
  // The matrices are shown with the third switch on.
  EXPECT_NE(cap.report.find(" Matrix W'W =\n"), std::string::npos);
}

TEST_F(PassReport, ChangePointLabelsAndPValueEqualToAlpha) {
  // Alpha set to the p-value itself: P <= ALPHA is significant and the run goes on.
  MAINPROC::OutputCapture probe;
  Matrix<double> t(2, 3);
  const double rows[2][3] = {{12, 7, 3}, {5, 11, 8}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) t(i, j) = rows[i - 1][j - 1];
  double root, p;
  MAINPROC::WHTEST_GSD(2, 3, 2, t, 1, false, false, root, p);
  // The root and its p-value by the oracle (testdata/gof_oracle.txt, case twobythree: one degree
  // of freedom, the two-moment match of a sum of weighted chi-squares).
  EXPECT_NEAR(root, 8.046624486215121, 1e-10 * root);
  EXPECT_NEAR(p, 0.023264515559195467, 1.6e-7);
  MAINPROC::MY_COMMON.ALPHA = p;
  MAINPROC::OutputCapture capture;
  EXPECT_FALSE(Run({{12, 7, 3}, {5, 11, 8}}, 1, 1));
  const std::vector<std::string> got = Lines(capture.report);
  EXPECT_NE(capture.report.find(" Change-point type contrast matrix\n"), std::string::npos);
  EXPECT_NE(capture.report.find(
                "\n ## Goodness of fit test for independence by largest root of Non-orthogonal "
                "Wishart matrix ##\n"),
            std::string::npos);
  const std::string& result = got[got.size() - 4];
  EXPECT_EQ(result.substr(0, 37), " Largest root =         8.047*   p = ");
  EXPECT_EQ(result.substr(37, result.size() - 37 - 31), STRINGLIB::DTOC(p));
  EXPECT_EQ(result.substr(result.size() - 31), " by Non-orthogonal Wishart(1,2)");
  EXPECT_EQ(MAINPROC::MY_COMMON.ROOT0, root);
}

TEST_F(PassReport, LaterPassAndSwitchOneOff) {
  MAINPROC::MY_COMMON.OUTF[1] = false;
  MAINPROC::MY_COMMON.ROOT0 = 7.5;
  // Rows 4 and 9, columns 2, 5 and 6 of the table as read.
  MAINPROC::NO.assign(2);
  MAINPROC::NO(1) = 4;
  MAINPROC::NO(2) = 9;
  MAINPROC::MO.assign(3);
  MAINPROC::MO(1) = 2;
  MAINPROC::MO(2) = 5;
  MAINPROC::MO(3) = 6;
  EXPECT_FALSE(Run({{1, 0, 1}, {0, 1, 1}}, 2, 0));
  const std::vector<std::string> expected = {
      " ## Reshuffled data ##   [N = 2,  M = 3]",
      "",
      "              2         5         6",
      "-----------------------------------",
      "    4       1.0       0.0       1.0",
      "    9       0.0       1.0       1.0",
      "",
      " Chi-squared distance between the two rows",
      "",
      "              9",
      "---------------",
      "    4     2.000",
      "",
      " ## End of reshuffled data ##",
      "",
  };
  EXPECT_EQ(Lines(cap.report), expected);
  EXPECT_EQ(MAINPROC::MY_COMMON.ROOT0, 7.5);
}

TEST_F(PassReport, DistanceTableIsAnUpperTriangle) {
  MAINPROC::MY_COMMON.OUTF[1] = false;
  EXPECT_FALSE(Run({{5, 1}, {1, 5}, {5, 1}, {3, 3}}, 2, 0));
  const std::vector<std::string> got = Lines(cap.report);
  const std::size_t at = 11;
  ASSERT_EQ(got[at - 2], " Chi-squared distance between the two rows");
  EXPECT_EQ(got[at], "              2         3         4");
  EXPECT_EQ(got[at + 1], std::string(35, '-'));
  // Rows 1 and 3 are equal: distance 0; every row line holds all N - 1 cells.
  // By hand: T = 24, C = (14, 10), every R = 6, w^2 = 3; profiles 5/6, 1/6 and 1/2.
  EXPECT_EQ(got[at + 2], "    1     5.486     0.000     1.371");
  EXPECT_EQ(got[at + 3], "    2               5.486     1.371");
  EXPECT_EQ(got[at + 4], "    3                         1.371");
  for (std::size_t r = at + 2; r <= at + 4; ++r) EXPECT_EQ(got[r].size(), 35u);
}

}  // namespace

namespace {

TEST_F(PassReport, WideCountsAndTwoColumns) {
  // Seven digits before the point still fit a cell with a blank before them; nine give ten
  // asterisks. M = 2: the contrast matrix has one line of two cells.
  EXPECT_FALSE(Run({{1234567.0, 1}, {123456789.0, 3}}, 2, 0));
  const std::vector<std::string> got = Lines(cap.report);
  EXPECT_EQ(got[4], "    1 1234567.0       1.0");
  EXPECT_EQ(got[5], "    2**********       3.0");
  EXPECT_EQ(got[7], " Orthogonal type contrast matrix");
  EXPECT_EQ(got[9].size(), 20u);
  EXPECT_EQ(got[10], "");
}

}  // namespace
