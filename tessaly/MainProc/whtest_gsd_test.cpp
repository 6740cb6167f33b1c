#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace {

using platform::Matrix;
using platform::Vector;

// One table of tools/oracles/mainproc_gof.py's output.
struct OracleCase {
  std::string name;
  int N = 0, M = 0;
  std::vector<std::vector<double>> rows;
  std::map<std::string, std::vector<double>> values;
};

std::vector<OracleCase> LoadOracle() {
  const char* root = std::getenv("TESSALY_SOURCE_DIR");
  const std::string path =
      std::string(root ? root : ".") + "/tessaly/MainProc/testdata/gof_oracle.txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<OracleCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "case") {
      cases.emplace_back();
      s >> cases.back().name >> cases.back().N >> cases.back().M;
      continue;
    }
    if (key == "end" || cases.empty()) continue;
    if (key == "pvalue") {  // "pvalue <contrast type> <NREF> <p>"
      std::string type, nref;
      s >> type >> nref;
      key += " " + type + " " + nref;
    }
    std::vector<double> v;
    double x;
    while (s >> x) v.push_back(x);
    if (key == "row")
      cases.back().rows.push_back(v);
    else
      cases.back().values[key] = v;
  }
  return cases;
}

Matrix<double> Table(const std::vector<std::vector<double>>& rows) {
  Matrix<double> t(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 1; i <= t.rows(); ++i)
    for (int j = 1; j <= t.cols(); ++j) t(i, j) = rows[i - 1][j - 1];
  return t;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string l;
  while (std::getline(s, l)) lines.push_back(l);
  return lines;
}

// The numbers of a printed line of 10-character cells after `skip` leading characters, each
// cell optionally followed by `sep`.
std::vector<double> Cells(const std::string& line, std::size_t skip, const std::string& sep) {
  std::vector<double> v;
  for (std::size_t p = skip; p + 10 <= line.size(); p += 10 + sep.size()) {
    v.push_back(std::stod(line.substr(p, 10)));
    if (!sep.empty()) { EXPECT_EQ(line.substr(p + 10, sep.size()), sep) << line; }
  }
  return v;
}

std::size_t Find(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

// The p-value against tools/oracles/largest_root.py. Orthogonal contrasts: the series of
// chi-squared tails evaluated with mpmath; the program drops chi-squared terms below e^-50, hence
// the absolute part. Change-point contrasts: the two-moment approximation, whose normal tail in
// the program is a polynomial approximation with an absolute error below 1.5e-7.
void ExpectOraclePValue(const OracleCase& c, int type, int nref, double p) {
  const std::string key = "pvalue " + std::to_string(type) + " " + std::to_string(nref);
  ASSERT_EQ(c.values.count(key), 1u) << key;
  const double want = c.values.at(key)[0];
  const double tol = type == 0 ? 1e-9 * want + 1e-15 : 1.6e-7;
  EXPECT_NEAR(p, want, tol) << key;
}

class LargestRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    MAINPROC::ResetRunState();
    MAINPROC::MY_COMMON.ALPHA = 0.05;
  }
  void TearDown() override { MAINPROC::ResetRunState(); }
};

TEST_F(LargestRoot, RootsPearsonAndCoordinatesAgainstTheOracle) {
  const std::vector<OracleCase> cases = LoadOracle();
  ASSERT_GE(cases.size(), 5u);
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix<double> t = Table(c.rows);
    for (int type = 0; type <= 1; ++type) {
      MAINPROC::OutputCapture cap;
      double root = -1, p = -1;
      MAINPROC::WHTEST_GSD(c.N, c.M, c.N, t, type, false, true, root, p);
      const std::vector<std::string> lines = Lines(cap.report);
      EXPECT_EQ(cap.report, cap.window);
      ASSERT_EQ(lines[0], " Squared singular values of W' (Eigen values of W'W) =");
      // The printed roots, with three decimals, and the largest root itself.
      const std::vector<double>& roots = c.values.at(type == 0 ? "roots0" : "roots1");
      const std::vector<double> shown = Cells(lines[1], 0, "   ");
      ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.M - 1));
      double sum = 0;
      for (std::size_t k = 0; k < roots.size(); ++k) {
        EXPECT_NEAR(shown[k], roots[k], 0.0005 + 1e-12 * roots[0]);
        sum += shown[k];
      }
      EXPECT_NEAR(root, roots[0], 1e-10 * roots[0]);
      if (type == 0) {
        // The roots add up to Pearson's X^2.
        EXPECT_NEAR(sum, c.values.at("pearson")[0], 0.0005 * c.M);
        if (c.N == 2) { EXPECT_NEAR(p, c.values.at("p2row")[0], 1e-12 * c.values.at("p2row")[0]); }
        // Plotting coordinates: the singular vectors scaled by their singular values, up to sign.
        const std::size_t at = Find(lines, " Normalized eigen vector for plotting");
        ASSERT_LT(at + 5, lines.size());
        for (int k = 0; k < 2; ++k) {
          const std::string& row = lines[at + 4 + static_cast<std::size_t>(k)];
          EXPECT_EQ(row.substr(0, 5), k == 0 ? "    x" : "    y");
          const std::vector<double> xy = Cells(row, 5, "");
          const std::vector<double>& want = c.values.at(k == 0 ? "coordx" : "coordy");
          ASSERT_EQ(xy.size(), want.size());
          double sign = 1;
          for (std::size_t i = 0; i < want.size(); ++i)
            if (std::fabs(want[i]) > 0.01) { sign = (xy[i] * want[i] < 0) ? -1 : 1; break; }
          for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(xy[i], sign * want[i], 0.0015) << "k " << k << " i " << i;
        }
      }
      // The p-value with NREF = N (goodness of fit) and NREF = N + 3 (a between test of a table
      // pooled from N + 3 rows): the degrees of freedom come from NREF, not from the rows.
      ExpectOraclePValue(c, type, c.N, p);
      MAINPROC::OutputCapture quiet;
      MAINPROC::WHTEST_GSD(c.N, c.M, c.N + 3, t, type, false, false, root, p);
      ExpectOraclePValue(c, type, c.N + 3, p);
    }
  }
}

TEST(RowDistancesOracle, BothContrastTypes) {
  // HZ, HCC_1 / HCC_2 and HDIS against the distances of tools/oracles/mainproc_gof.py.
  for (const OracleCase& c : LoadOracle()) {
    SCOPED_TRACE(c.name);
    const Matrix<double> t = Table(c.rows);
    Vector<double> R(c.N, 0.0), C(c.M, 0.0), Z(c.N * c.M);
    double T = 0;
    for (int i = 1; i <= c.N; ++i)
      for (int j = 1; j <= c.M; ++j) R(i) += t(i, j), C(j) += t(i, j), T += t(i, j);
    MAINPROC::HZ(c.N, c.M, t, T, R, C, Z);
    for (int type = 0; type <= 1; ++type) {
      Matrix<double> H(c.M - 1, c.M);
      if (type == 0) MAINPROC::HCC_1(c.M, C, H); else MAINPROC::HCC_2(c.M, C, H);
      const int NP = c.N * (c.N - 1) / 2;
      Vector<double> diss(NP);
      MAINPROC::HDIS(c.N, c.M, NP, R, Z, H, diss);
      const std::vector<double>& want = c.values.at(type == 0 ? "dist0" : "dist1");
      ASSERT_EQ(want.size(), static_cast<std::size_t>(NP));
      for (int k = 1; k <= NP; ++k)
        EXPECT_NEAR(diss(k), want[static_cast<std::size_t>(k - 1)], 1e-11 * (1 + want[static_cast<std::size_t>(k - 1)]))
            << "type " << type << " pair " << k;
    }
  }
}

TEST_F(LargestRoot, TwoColumnsShowOneContrastAndAZeroSecondCoordinate) {
  const Matrix<double> t = Table({{10, 2}, {4, 9}, {7, 7}, {1, 12}, {6, 3}});
  MAINPROC::OutputCapture cap;
  double root, p;
  MAINPROC::WHTEST_GSD(5, 2, 5, t, 0, true, true, root, p);
  const std::vector<std::string> lines = Lines(cap.report);
  // W: one line of five cells; W': five lines of one cell; W'W five lines of five.
  ASSERT_EQ(lines[0], " Matrix W =");
  EXPECT_EQ(lines[1].size(), 5u * 13u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], " Matrix W' =");
  for (int i = 4; i <= 8; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].size(), 13u);
  const std::size_t ev = Find(lines, " Squared singular values of W' (Eigen values of W'W) =");
  ASSERT_LT(ev, lines.size());
  EXPECT_EQ(lines[ev + 1].size(), 13u);
  EXPECT_EQ(lines[ev + 3], " Left singular vectors of W' (Eigen vector of W'W) =");
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[ev + 4 + i].size(), 13u);
  const std::size_t at = Find(lines, " Normalized eigen vector for plotting");
  EXPECT_EQ(lines[at + 2], "              1         2         3         4         5");
  EXPECT_EQ(lines[at + 3], std::string(55, '-'));
  EXPECT_EQ(lines[at + 5], "    y     0.000     0.000     0.000     0.000     0.000");
  EXPECT_EQ(lines[at + 6], "");
  EXPECT_EQ(at + 7, lines.size());
}

TEST_F(LargestRoot, FewerRowsThanContrastsShowZerosPastTheSingularVectors) {
  // 2 rows, 6 columns: 5 contrasts, 2 singular vectors (only 1 with a non-zero value).
  const Matrix<double> t = Table({{3.5, 1, 4, 1, 5, 9}, {2, 6, 5, 3, 5, 8.25}});
  MAINPROC::OutputCapture cap;
  double root, p;
  MAINPROC::WHTEST_GSD(2, 6, 2, t, 0, false, true, root, p);
  const std::vector<std::string> lines = Lines(cap.report);
  const std::vector<double> ev = Cells(lines[1], 0, "   ");
  ASSERT_EQ(ev.size(), 5u);
  for (std::size_t k = 1; k < 5; ++k) EXPECT_EQ(lines[1].substr(13 * k, 13), "     0.000   ");
  ASSERT_EQ(lines[3], " Left singular vectors of W' (Eigen vector of W'W) =");
  // Two rows: the residual rows are proportional to 1/sqrt(R(i)) with opposite signs, so the
  // singular vector is (sqrt(R2), -sqrt(R1)) / sqrt(T); here R = 23.5 and 29.25.
  const double want[2] = {std::sqrt(29.25 / 52.75), std::sqrt(23.5 / 52.75)};
  for (std::size_t i = 4; i <= 5; ++i) {
    // Cells 3 to 5 hold no singular vector: printed as 0, never leftover workspace.
    EXPECT_EQ(lines[i].size(), 5u * 13u);
    EXPECT_EQ(lines[i].substr(26), "     0.000  |     0.000  |     0.000  |");
    const std::vector<double> u = Cells(lines[i], 0, "  |");
    EXPECT_NEAR(std::fabs(u[0]), want[i - 4], 0.0006);
  }
}

TEST_F(LargestRoot, QuietWhenNothingIsAskedFor) {
  const Matrix<double> t = Table({{12, 7, 3, 9}, {5, 11, 8, 2}, {4, 4, 1, 7}});
  MAINPROC::MY_COMMON.OUTF[5] = false;
  MAINPROC::OutputCapture cap;
  double root, p;
  MAINPROC::WHTEST_GSD(3, 4, 3, t, 1, false, false, root, p);
  const std::vector<std::string> lines = Lines(cap.report);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " Squared singular values of W' (Eigen values of W'W) =");
  EXPECT_EQ(lines[2], "");
  // The fifth switch on: the vectors and the plotting table follow even without PLOT.
  MAINPROC::MY_COMMON.OUTF[5] = true;
  cap.report.clear();
  MAINPROC::WHTEST_GSD(3, 4, 3, t, 1, false, false, root, p);
  EXPECT_EQ(Lines(cap.report).size(), 3u + 5u + 7u);
}

TEST_F(LargestRoot, ARowOfZerosAddsNothing) {
  const Matrix<double> without = Table({{68, 20, 15, 5}, {119, 84, 54, 29}, {7, 94, 10, 16}});
  const Matrix<double> with = Table({{68, 20, 15, 5}, {0, 0, 0, 0}, {119, 84, 54, 29}, {7, 94, 10, 16}});
  MAINPROC::OutputCapture cap;
  double r1, p1, r2, p2;
  MAINPROC::WHTEST_GSD(3, 4, 3, without, 0, false, false, r1, p1);
  cap.report.clear();
  MAINPROC::WHTEST_GSD(4, 4, 4, with, 0, true, true, r2, p2);
  EXPECT_NEAR(r2, r1, 1e-10 * r1);
  const std::vector<std::string> lines = Lines(cap.report);
  // Column 2 of W is exactly zero; so are row and column 2 of W'W.
  for (std::size_t k = 1; k <= 3; ++k) EXPECT_EQ(lines[k].substr(13, 13), "     0.000   ");
  const std::size_t ww = Find(lines, " Matrix W'W =");
  EXPECT_EQ(lines[ww + 2], "     0.000        0.000        0.000        0.000   ");
}

TEST_F(LargestRoot, IndependentRowsHaveRootZero) {
  const Matrix<double> t = Table({{2, 4, 6}, {1, 2, 3}, {5, 10, 15}});
  MAINPROC::OutputCapture cap;
  double root, p;
  MAINPROC::WHTEST_GSD(3, 3, 3, t, 0, false, false, root, p);
  EXPECT_NEAR(root, 0.0, 1e-20);
  EXPECT_EQ(Lines(cap.report)[1], "     0.000        0.000   ");
  EXPECT_NEAR(p, 1.0, 1e-9);
}

}  // namespace
