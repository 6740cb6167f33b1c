#include "tessaly/MainProc/hclst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/get_ng_ig.h"

namespace {

using platform::Matrix;
using platform::Vector;
using Table = std::vector<std::vector<double>>;

// A table with its totals, standardized table, contrasts and row distances, clustered.
struct Clustered {
  int N, M;
  Table t;
  Vector<double> R, C, Z, DISS, CRIT, DISNN;
  Matrix<double> HCC;
  Vector<int> IA, IB, NN, NO;
  std::vector<std::string> lines;

  Clustered(const Table& table, int contrastType, bool detailed, std::vector<int> labels = {})
      : N(static_cast<int>(table.size())), M(static_cast<int>(table[0].size())), t(table) {
    Matrix<double> DAT(N, M);
    R.assign(N, 0.0);
    C.assign(M, 0.0);
    double T = 0.0;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= M; ++j) DAT(i, j) = table[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    for (int j = 1; j <= M; ++j)
      for (int i = 1; i <= N; ++i) C(j) += DAT(i, j);
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= M; ++j) R(i) += DAT(i, j);
    for (int i = 1; i <= N; ++i) T += R(i);
    Z.assign(N * M);
    HCC.assign(M - 1, M);
    MAINPROC::HZ(N, M, DAT, T, R, C, Z);
    if (contrastType == 0)
      MAINPROC::HCC_1(M, C, HCC);
    else
      MAINPROC::HCC_2(M, C, HCC);
    const int NP = N * (N - 1) / 2;
    DISS.assign(NP);
    MAINPROC::HDIS(N, M, NP, R, Z, HCC, DISS);
    IA.assign(N);
    IB.assign(N);
    NN.assign(N);
    CRIT.assign(N);
    DISNN.assign(N);
    NO.assign(N);
    for (int i = 1; i <= N; ++i)
      NO(i) = labels.empty() ? i : labels[static_cast<std::size_t>(i - 1)];
    MAINPROC::HCLST_RUN(N, M, R, Z, HCC, IA, IB, CRIT, NN, DISNN, DISS, NO, detailed,
                        [this](const std::string& line) { lines.push_back(line); });
  }
};

// The contrast rows of either type, written out from their definition.
std::vector<std::vector<double>> Contrasts(const std::vector<double>& c, int type) {
  const std::size_t m = c.size();
  std::vector<double> cc(m);
  double run = 0.0;
  for (std::size_t j = 0; j < m; ++j) cc[j] = run += c[j];
  const double S = cc[m - 1];
  std::vector<std::vector<double>> h(m - 1, std::vector<double>(m, 0.0));
  for (std::size_t k = 0; k + 1 < m; ++k) {
    const double rest = type == 0 ? c[k + 1] : S - cc[k];
    const double f = 1.0 / std::sqrt(1.0 / cc[k] + 1.0 / rest);
    for (std::size_t j = 0; j <= k; ++j) h[k][j] = f * std::sqrt(c[j]) / cc[k];
    for (std::size_t j = k + 1; j < m; ++j)
      if (type != 0 || j == k + 1) h[k][j] = -f * std::sqrt(c[j]) / rest;
  }
  return h;
}

// Generalized chi-squared distance of two groups of rows from the pooled profiles.
double GroupDistance(const Table& t, const std::vector<int>& a, const std::vector<int>& b, int type) {
  const std::size_t m = t[0].size();
  std::vector<double> c(m, 0.0);
  double T = 0.0;
  for (const auto& row : t)
    for (std::size_t j = 0; j < m; ++j) c[j] += row[j], T += row[j];
  auto pooled = [&](const std::vector<int>& g, std::vector<double>& p) {
    double r = 0.0;
    p.assign(m, 0.0);
    for (int i : g)
      for (std::size_t j = 0; j < m; ++j) p[j] += t[static_cast<std::size_t>(i - 1)][j], r += t[static_cast<std::size_t>(i - 1)][j];
    for (double& x : p) x /= r;
    return r;
  };
  std::vector<double> pa, pb;
  const double ra = pooled(a, pa), rb = pooled(b, pb);
  const double w2 = ra * rb / (ra + rb);
  if (type == 0) {  // the contrasts span the complement of the totals' square roots
    double d = 0.0;
    for (std::size_t j = 0; j < m; ++j) d += T / c[j] * (pa[j] - pb[j]) * (pa[j] - pb[j]);
    return w2 * d;
  }
  const auto h = Contrasts(c, type);
  double d = 0.0;
  for (const auto& hk : h) {
    double s = 0.0;
    for (std::size_t j = 0; j < m; ++j) s += hk[j] * std::sqrt(T / c[j]) * (pa[j] - pb[j]);
    d += s * s;
  }
  return w2 * d;
}

// Sum of the squared singular values of W: its squared Frobenius norm.
double TraceWW(const Table& t, int type) {
  const std::size_t m = t[0].size();
  std::vector<double> c(m, 0.0);
  double T = 0.0;
  for (const auto& row : t)
    for (std::size_t j = 0; j < m; ++j) c[j] += row[j], T += row[j];
  const auto h = Contrasts(c, type);
  double sum = 0.0;
  for (const auto& row : t) {
    double r = 0.0;
    for (double x : row) r += x;
    for (const auto& hk : h) {
      double w = 0.0;
      for (std::size_t j = 0; j < m; ++j) w += hk[j] * row[j] * std::sqrt(T / (r * c[j]));
      sum += w * w;
    }
  }
  return sum;
}

double PearsonX2(const Table& t) {
  const std::size_t m = t[0].size();
  std::vector<double> c(m, 0.0);
  double T = 0.0;
  for (const auto& row : t)
    for (std::size_t j = 0; j < m; ++j) c[j] += row[j], T += row[j];
  double x2 = 0.0;
  for (const auto& row : t) {
    double r = 0.0;
    for (double x : row) r += x;
    for (std::size_t j = 0; j < m; ++j) {
      const double e = r * c[j] / T;
      x2 += (row[j] - e) * (row[j] - e) / e;
    }
  }
  return x2;
}

// Agglomerative clustering by exhaustive search over all pairs of current groups.
struct Merge {
  int a, b;
  double d;
};
std::vector<Merge> BruteForce(const Table& t, int type) {
  const int n = static_cast<int>(t.size());
  std::vector<std::vector<int>> g(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) g[static_cast<std::size_t>(i)] = {i};
  std::vector<Merge> merges;
  for (int step = 1; step < n; ++step) {
    Merge best{0, 0, std::numeric_limits<double>::infinity()};
    for (int a = 1; a <= n; ++a) {
      if (g[static_cast<std::size_t>(a)].empty()) continue;
      for (int b = a + 1; b <= n; ++b) {
        if (g[static_cast<std::size_t>(b)].empty()) continue;
        const double d = GroupDistance(t, g[static_cast<std::size_t>(a)], g[static_cast<std::size_t>(b)], type);
        if (d < best.d) best = {a, b, d};
      }
    }
    auto& ga = g[static_cast<std::size_t>(best.a)];
    auto& gb = g[static_cast<std::size_t>(best.b)];
    ga.insert(ga.end(), gb.begin(), gb.end());
    gb.clear();
    merges.push_back(best);
  }
  return merges;
}

Table RandomTable(std::mt19937& gen, int n, int m) {
  std::uniform_int_distribution<int> cnt(0, 40);
  Table t(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(m)));
  for (auto& row : t) {
    // rows with their own tilt, so that the clustering has something to find
    std::uniform_real_distribution<double> tilt(0.2, 3.0);
    const double k = tilt(gen);
    for (int j = 0; j < m; ++j) row[static_cast<std::size_t>(j)] = std::floor(cnt(gen) * std::pow(k, j * 0.5)) + (j == 0 ? 1 : 0);
  }
  for (int j = 0; j < m; ++j) t[0][static_cast<std::size_t>(j)] += 1;  // every column total positive
  return t;
}

const Table kFourRows = {{10, 0}, {9, 1}, {1, 9}, {0, 10}};

TEST(Hclst, CompactListing) {
  const Clustered c(kFourRows, 0, false);
  const std::vector<std::string> expected = {
      " ## Clustering process based on valtor's chi-squared dsitance ##",
      "",
      " Step   Min.distance   Merged clusters   Renumbering",
      "",
      "  1 >        0.200     1  &    2  ---->     1",
      "  2 >        0.200     3  &    4  ---->     3",
      "  3 >       32.400     1  &    3  ---->     1",
      "",
  };
  EXPECT_EQ(c.lines, expected);
  EXPECT_EQ(c.IA.std()[0], 1);
  EXPECT_EQ(c.IB.std()[0], 2);
  // d(1,2) = 5 * 4 * 0.01, d(3,4) likewise, and {1,2} vs {3,4}: 10 * 4 * 0.81
  EXPECT_NEAR(c.CRIT(1), 0.2, 1e-13);
  EXPECT_NEAR(c.CRIT(2), 0.2, 1e-13);
  EXPECT_NEAR(c.CRIT(3), 32.4, 1e-12);
  for (const std::string& line : c.lines)
    if (line.rfind("  ", 0) == 0) {
      EXPECT_EQ(line.size(), 45u);
    }
}

TEST(Hclst, CompactListingUsesRowNumbersAsRead) {
  const Clustered c(kFourRows, 0, false, {2, 4, 7, 11});
  EXPECT_EQ(c.lines[4], "  1 >        0.200     2  &    4  ---->     2");
  EXPECT_EQ(c.lines[5], "  2 >        0.200     7  &   11  ---->     7");
  EXPECT_EQ(c.lines[6], "  3 >       32.400     2  &    7  ---->     2");
}

TEST(Hclst, DetailedListing) {
  const Clustered c(kFourRows, 0, true);
  const std::string blank(10, ' ');
  const std::vector<std::string> expected = {
      " ## Clustering process based on valtor's chi-squared dsitance ##",
      "",
      " # Step 1: Merging clusters up to K = 4 and the resulting distance table #",
      "",
      " Minimum distance =    0.200  (1 vs. 2)",
      "",
      " Merging  G[1]  &  G[2]  ---->  G[1]",
      "",
      " G[1] = 1 2 ",
      " G[3] = 3 ",
      " G[4] = 4 ",
      "",
      "              3         4" + blank,
      std::string(25, '-'),
      "    1    19.267    24.067" + blank,  // 20/3 * 4 * 0.85^2 and 20/3 * 4 * 0.95^2
      "    3" + blank + "     0.200" + blank,
      "",
      " # End of step 1 #",
      "",
      " # Step 2: Merging clusters up to K = 3 and the resulting distance table #",
      "",
      " Minimum distance =    0.200  (3 vs. 4)",
      "",
      " Merging  G[3]  &  G[4]  ---->  G[3]",
      "",
      " G[1] = 1 2 ",
      " G[3] = 3 4 ",
      "",
      "              3" + blank + blank,
      std::string(15, '-'),
      "    1    32.400" + blank + blank,
      "",
      " # End of step 2 #",
      "",
      "",
  };
  EXPECT_EQ(c.lines, expected);
}

TEST(Hclst, MemberListsKeepJoinOrder) {
  // rows 1 and 3 alike, rows 2 and 5 alike, row 4 apart: {1,3} absorbs {2,5}
  const Table t = {{20, 2, 1}, {10, 10, 1}, {21, 2, 1}, {1, 2, 30}, {10, 11, 1}};
  const Clustered c(t, 0, true);
  bool found = false;
  for (const std::string& line : c.lines) found = found || line == " G[1] = 1 3 2 5 ";
  EXPECT_TRUE(found);
}

TEST(Hclst, TwoRowsAndTies) {
  {
    const Clustered c({{10, 0}, {0, 10}}, 0, false);
    EXPECT_EQ(c.lines[4], "  1 >       20.000     1  &    2  ---->     1");
    EXPECT_EQ(c.IA(1), 1);
    EXPECT_EQ(c.IB(1), 2);
    EXPECT_NEAR(c.CRIT(1), 20.0, 1e-12);
  }
  {
    const Clustered d({{10, 0}, {0, 10}}, 0, true);  // detailed: no step is written
    const std::vector<std::string> expected = {
        " ## Clustering process based on valtor's chi-squared dsitance ##", "", ""};
    EXPECT_EQ(d.lines, expected);
  }
  {
    // three equal distances d(1,2) = d(1,3) = d(2,3) is impossible with two columns; use rows
    // where (2,4) and (1,3) tie: the lower smaller index merges first.
    const Table t = {{5, 5}, {10, 0}, {5, 5}, {10, 0}};
    const Clustered e(t, 0, false);
    EXPECT_EQ(e.IA(1), 1);
    EXPECT_EQ(e.IB(1), 3);
    EXPECT_EQ(e.IA(2), 2);
    EXPECT_EQ(e.IB(2), 4);
  }
}

TEST(Hclst, OneRow) {
  const Clustered c({{3, 4}}, 0, false);
  const std::vector<std::string> expected = {
      " ## Clustering process based on valtor's chi-squared dsitance ##", "",
      " Step   Min.distance   Merged clusters   Renumbering", "", ""};
  EXPECT_EQ(c.lines, expected);
}

// Random tables: the merge list is the exhaustive search's, the criteria never decrease, they
// add up to the sum of the roots (the trace of W'W; Pearson's X^2 for orthogonal contrasts) and
// the last one is the largest root of the table pooled into the last two clusters.
TEST(Hclst, RandomTablesProperties) {
  std::mt19937 gen(2024);
  for (int trial = 0; trial < 60; ++trial) {
    const int type = trial % 2;
    const int n = 2 + trial % 11;
    const int m = 2 + (trial / 3) % 5;
    const Table t = RandomTable(gen, n, m);
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Clustered c(t, type, trial % 4 == 0);
    const std::vector<Merge> ref = BruteForce(t, type);
    double sum = 0.0;
    for (int s = 1; s < n; ++s) {
      EXPECT_EQ(c.IA(s), ref[static_cast<std::size_t>(s - 1)].a) << "step " << s;
      EXPECT_EQ(c.IB(s), ref[static_cast<std::size_t>(s - 1)].b) << "step " << s;
      EXPECT_NEAR(c.CRIT(s), ref[static_cast<std::size_t>(s - 1)].d, 1e-9 * (1 + ref[static_cast<std::size_t>(s - 1)].d));
      if (s > 1) {
        EXPECT_GE(c.CRIT(s), c.CRIT(s - 1) * (1 - 1e-12) - 1e-12);
      }
      sum += c.CRIT(s);
    }
    const double trace = TraceWW(t, type);
    EXPECT_NEAR(sum, trace, 1e-9 * (1 + trace));
    if (type == 0) {
      EXPECT_NEAR(sum, PearsonX2(t), 1e-9 * (1 + trace));
    }

    // K = 2: the pooled two-row table has one root, its trace.
    Vector<int> NG(n);
    Matrix<int> IG(n, n);
    MAINPROC::GET_NG_IG(n - 2, n, c.IA, c.IB, NG, IG);
    Table pooled;
    for (int k = 1; k <= n; ++k) {
      if (NG(k) == 0) continue;
      std::vector<double> row(static_cast<std::size_t>(m), 0.0);
      for (int v = 1; v <= NG(k); ++v)
        for (int j = 0; j < m; ++j) row[static_cast<std::size_t>(j)] += t[static_cast<std::size_t>(IG(k, v) - 1)][static_cast<std::size_t>(j)];
      pooled.push_back(row);
    }
    ASSERT_EQ(pooled.size(), 2u);
    const double last = c.CRIT(n - 1);
    EXPECT_NEAR(TraceWW(pooled, type), last, 1e-9 * (1 + last));
    Matrix<double> P(2, m);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= m; ++j) P(i, j) = pooled[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
    double root = 0.0, p = 0.0;
    {
      MAINPROC::OutputCapture cap;
      MAINPROC::WHTEST_GSD(2, m, n, P, type, false, false, root, p);
    }
    EXPECT_NEAR(root, last, 1e-9 * (1 + last));
  }
}

// Counts of the order of 1e23 give distances above 1e20; they are clustered in the order of
// their distances like the same table scaled down: (1, 3), (2, 4), then the two pairs, so that
// K = 2 is {1, 3}, {2, 4}.
TEST(Hclst, HugeCountsMergeInTheOrderOfTheirDistances) {
  const Table huge = {{1e23, 2e23}, {2e23, 1e23}, {1.05e23, 1.95e23}, {1.9e23, 1.1e23}};
  Table small = huge;
  for (auto& row : small)
    for (double& x : row) x *= 1e-3;
  for (const Table* t : {&huge, static_cast<const Table*>(&small)}) {
    SCOPED_TRACE(t == &huge ? "huge" : "scaled by 1e-3");
    const Clustered c(*t, 0, false);
    const std::vector<Merge> ref = BruteForce(*t, 0);
    const int want[3][2] = {{1, 3}, {2, 4}, {1, 2}};
    for (int s = 1; s <= 3; ++s) {
      EXPECT_EQ(c.IA(s), want[s - 1][0]) << "step " << s;
      EXPECT_EQ(c.IB(s), want[s - 1][1]) << "step " << s;
      EXPECT_NEAR(c.CRIT(s), ref[static_cast<std::size_t>(s - 1)].d, 1e-9 * ref[static_cast<std::size_t>(s - 1)].d);
    }
    Vector<int> NG(4);
    Matrix<int> IG(4, 4);
    MAINPROC::GET_NG_IG(2, 4, c.IA, c.IB, NG, IG);
    EXPECT_EQ(NG.std(), (std::vector<int>{2, 2, 0, 0}));
    EXPECT_EQ(IG(1, 2), 3);
    EXPECT_EQ(IG(2, 2), 4);
  }
  // The first distance of the large table, by hand: w^2 = R1 R3 / (R1 + R3) = 1.5e23, column
  // totals 5.95e23 and 6.05e23, T = 1.2e24, profiles (1/3, 2/3) and (0.35, 0.65).
  const Clustered c(huge, 0, false);
  const double d13 = 1.5e23 * (1.2e24 / 5.95e23 + 1.2e24 / 6.05e23) / 3600.0;
  EXPECT_NEAR(c.CRIT(1), d13, 1e-9 * d13);
  EXPECT_GT(c.CRIT(1), 1e20);
}

// Identical rows merge first, at a distance of zero up to rounding.
TEST(Hclst, IdenticalRowsMergeFirst) {
  const Table t = {{8, 3, 1}, {1, 9, 4}, {6, 6, 6}, {2, 18, 8}, {30, 2, 2}};
  const Clustered c(t, 0, false);
  EXPECT_EQ(c.IA(1), 2);
  EXPECT_EQ(c.IB(1), 4);
  EXPECT_LT(std::fabs(c.CRIT(1)), 1e-12);
}

}  // namespace

namespace {

// Distances that are not numbers are never selected: the merge loop still ends with a merge list
// of N - 1 steps in which each step joins two clusters that exist, the smaller index keeping.
TEST(Hclst, DistancesThatAreNotNumbersStillGiveAMergeList) {
  const int N = 4, M = 3;
  Vector<double> R(N, 1.0), Z(N * M, std::nan("")), DISS(N * (N - 1) / 2, std::nan("")), CRIT(N),
      DISNN(N);
  Matrix<double> HCC(M - 1, M, 0.5);
  Vector<int> IA(N), IB(N), NN(N), NO(N);
  for (int i = 1; i <= N; ++i) NO(i) = i;
  std::vector<std::string> lines;
  MAINPROC::HCLST_RUN(N, M, R, Z, HCC, IA, IB, CRIT, NN, DISNN, DISS, NO, false,
                      [&](const std::string& l) { lines.push_back(l); });
  std::vector<bool> alive(N + 1, true);
  for (int s = 1; s < N; ++s) {
    ASSERT_GE(IA(s), 1);
    ASSERT_LT(IA(s), IB(s));
    ASSERT_LE(IB(s), N);
    EXPECT_TRUE(alive[static_cast<std::size_t>(IA(s))]);
    EXPECT_TRUE(alive[static_cast<std::size_t>(IB(s))]);
    alive[static_cast<std::size_t>(IB(s))] = false;
  }
  EXPECT_EQ(lines.size(), 4u + 3u + 1u);
}

}  // namespace
