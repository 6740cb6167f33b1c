/*
 * Checks CONT_RATIO against pooling done by hand on random tables and random classifications, for
 * both contrast types. Root runs the largest-root test with its output captured. PearsonX2 gives
 * the chi-square statistic that the root of a two-row pooled table is compared with.
 */
#include "tessaly/MainProc/cont_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace {

using platform::Matrix;
using platform::Vector;

double Root(const Matrix<double>& t, int nref, int type) {
  double root = 0.0, p = 0.0;
  MAINPROC::OutputCapture cap;
  MAINPROC::WHTEST_GSD(t.rows(), t.cols(), nref, t, type, false, true, root, p);
  return root;
}

// Pearson's statistic is the sum of (O - E)^2 / E with E = row total * column total / grand total.
// Every expected count here is positive, because each cell of row 1 and column 1 gets 1 added.
double PearsonX2(const Matrix<double>& t) {
  std::vector<double> r(static_cast<std::size_t>(t.rows()), 0.0), c(static_cast<std::size_t>(t.cols()), 0.0);
  double T = 0.0;
  for (int i = 1; i <= t.rows(); ++i)
    for (int j = 1; j <= t.cols(); ++j) {
      r[static_cast<std::size_t>(i - 1)] += t(i, j);
      c[static_cast<std::size_t>(j - 1)] += t(i, j);
      T += t(i, j);
    }
  double x2 = 0.0;
  for (int i = 1; i <= t.rows(); ++i)
    for (int j = 1; j <= t.cols(); ++j) {
      const double e = r[static_cast<std::size_t>(i - 1)] * c[static_cast<std::size_t>(j - 1)] / T;
      x2 += (t(i, j) - e) * (t(i, j) - e) / e;
    }
  return x2;
}

// Random tables and random final classifications: the pooled table holds every count once
// (its root is the root of the table that the test pools itself), the relative contribution
// lies in [0, 100], and it is exactly 100 when every row is a group of its own.
TEST(ContRatio, RandomClassifications) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 40; ++trial) {
    const int type = trial % 2;
    const int n = 2 + trial % 9, m = 2 + trial % 4;
    std::uniform_int_distribution<int> cnt(0, 30);
    Matrix<double> t(n, m);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= m; ++j) t(i, j) = cnt(gen) + (i == j ? 5 : 0) + (i == 1 || j == 1 ? 1 : 0);
    const double root0 = Root(t, n, type);

    // a random classification into kf groups, stored by representative (lowest row)
    const int kf = 2 + static_cast<int>(gen() % static_cast<unsigned>(n - 1));
    // kf lies in 2..n. The first kf rows take labels 1..kf so that no group is empty, and the rest
    // take random labels. The shuffle then scatters the labels over rows 1..n.
    std::vector<int> group(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) group[static_cast<std::size_t>(i)] = i <= kf ? i : 1 + static_cast<int>(gen() % static_cast<unsigned>(kf));
    std::shuffle(group.begin() + 1, group.end(), gen);
    Vector<int> NGS(n, 0);
    Matrix<int> IGS(n, n, 0);
    std::vector<int> rep(static_cast<std::size_t>(kf) + 1, 0);
    for (int i = 1; i <= n; ++i) {
      // The first row met with a label becomes its representative, so the lowest row holds the
      // list and members come in ascending order.
      int& r = rep[static_cast<std::size_t>(group[static_cast<std::size_t>(i)])];
      if (r == 0) r = i;
      IGS(r, ++NGS(r)) = i;
    }
    Matrix<double> pooled(kf, m, 0.0);
    int g = 0;
    double total = 0.0, pooledTotal = 0.0;
    for (int r = 1; r <= n; ++r) {
      if (NGS(r) == 0) continue;
      ++g;
      for (int v = 1; v <= NGS(r); ++v)
        for (int j = 1; j <= m; ++j) pooled(g, j) += t(IGS(r, v), j);
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= m; ++j) total += t(i, j);
    for (int i = 1; i <= kf; ++i)
      for (int j = 1; j <= m; ++j) pooledTotal += pooled(i, j);
    // Sums of integer-valued doubles are exact, so pooling must keep every count exactly once.
    ASSERT_EQ(pooledTotal, total);

    double root = 0.0, pct = 0.0;
    {
      MAINPROC::OutputCapture cap;
      // This keeps CONT_RATIO's matrix print out of the capture; ResetRunState at the end restores
      // the switch.
      MAINPROC::MY_COMMON.OUTF[4] = false;
      MAINPROC::CONT_RATIO(n, m, t, type, NGS, IGS, root0, root, pct);
    }
    // The same pooled table goes through the same test, so the roots must agree bit for bit.
    EXPECT_EQ(root, Root(pooled, n, type));
    if (kf == 2 && type == 0) {
      EXPECT_NEAR(root, PearsonX2(pooled), 1e-9 * (1 + root));
    }
    EXPECT_GE(pct, 0.0);
    // A relative tolerance allows for rounding when the ratio is 100.
    EXPECT_LE(pct, 100.0 * (1 + 1e-12));

    // every row on its own
    Vector<int> single(n, 1);
    // With each row a group of its own, the pooled table is the table itself, so the root equals
    // root0 and the ratio is exactly 100.
    Matrix<int> members(n, n, 0);
    for (int i = 1; i <= n; ++i) members(i, 1) = i;
    {
      MAINPROC::OutputCapture cap;
      MAINPROC::CONT_RATIO(n, m, t, type, single, members, root0, root, pct);
    }
    EXPECT_EQ(root, root0);
    EXPECT_EQ(pct, 100.0);
  }
  MAINPROC::ResetRunState();
}

}  // namespace
