// WISH2LEQX against an eigen solver of the test's own: this executable defines MATRIXLIB::EIGEN,
// so the one of the matrix library is not linked in. It shows what WISH2LEQX makes of eigenvalues
// that come in any order, and of a solver that reports that not every eigenvalue was found.
#include <gtest/gtest.h>

#include <cmath>

#include "tessaly/MatrixLib/MatrixLib.h"
#include "tessaly/StatLIB/StatLIB.h"

namespace {
#include "tessaly/StatLIB/testdata/same_order.inc"
}  // namespace

namespace {
// What the next EIGEN call returns: eigenvalues in this order and this status. Entries from
// `found` on are left as the caller set them (as a failing solver leaves them).
double g_values[4];
int g_found = 0;
int g_status = 0;
int g_calls = 0;
}  // namespace

namespace MATRIXLIB {
void EIGEN(int N, platform::MatrixView<double> A, platform::Vector<double>& WR, platform::Vector<double>& WI,
           platform::MatrixView<double>, platform::MatrixView<double>, int& IERR) {
  ++g_calls;
  for (int i = 1; i <= N && i <= g_found; ++i) {
    WR(i) = g_values[i - 1];
    WI(i) = 0.0;
  }
  A(1, 1) = 1e300;  // the matrix is the solver's to destroy
  IERR = g_status;
}
}  // namespace MATRIXLIB

namespace {

double ChangePointTail(int nref, double x) {
  // Column totals (14, 12, 16): the contrast covariance has eigenvalues 1 ± 2/√13 (and the
  // Gram matrix a third one, 0).
  platform::Matrix<double> dat(3, 3);
  const double rows[3][3] = {{3, 5, 4}, {6, 2, 7}, {5, 5, 5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) dat(i, j) = rows[i - 1][j - 1];
  double p = -1.0;
  STATLIB::WISH2LEQX(3, 3, dat.view(), nref, x, p);
  return p;
}

TEST(ChangePointEigen, OrderOfTheEigenvaluesDoesNotMatter) {
  const double r = 2.0 / std::sqrt(13.0);
  const double orders[][3] = {{1 + r, 1 - r, 0.0}, {0.0, 1 - r, 1 + r}, {1 - r, 0.0, 1 + r},
                              {0.0, 1 + r, 1 - r}};
  for (const auto& o : orders) {
    for (int i = 0; i < 3; ++i) g_values[i] = o[i];
    g_found = 3;
    g_status = 0;
    EXPECT_NEAR(ChangePointTail(3, 5.0), 0.202010, 5e-7);
    EXPECT_NEAR(ChangePointTail(3, 12.0), 0.0461162, 5e-8);
  }
}

TEST(ChangePointEigen, SolverFailureGivesNotANumber) {
  // Eigenvalue 2 (and so 3) not found: the status is 2 and only the first entry is set.
  g_values[0] = 1.5;
  g_found = 1;
  g_status = 2;
  const int before = g_calls;
  EXPECT_TRUE(std::isnan(ChangePointTail(3, 5.0)));
  EXPECT_EQ(g_calls, before + 1);
  // Every value set, yet a failure reported: the values are not used either.
  g_values[0] = 1.5;
  g_values[1] = 0.5;
  g_values[2] = 0.0;
  g_found = 3;
  g_status = 3;
  EXPECT_TRUE(std::isnan(ChangePointTail(3, 5.0)));
  // A solver that reports success but leaves values that are not numbers.
  g_values[1] = std::nan("");
  g_status = 0;
  EXPECT_TRUE(std::isnan(ChangePointTail(3, 5.0)));
}


TEST(ChangePointEigen, MomentMatchBitForBit) {
  // From given eigenvalues, the moments, the match and its fallback re-evaluated in double in
  // the fixed order (tools/oracles/statlib_same_order.py).
  const double rows[3][4] = {{3, 5, 4, 2}, {6, 2, 7, 9}, {5, 5, 5, 1}};
  for (const auto& c : kSameOrderChangePoint) {
    platform::Matrix<double> dat(3, c.nc);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= c.nc; ++j) dat(i, j) = rows[i - 1][j - 1];
    // Handed out in ascending order: the routine sorts them itself.
    for (int i = 0; i < c.nc; ++i) g_values[i] = c.ev[c.nc - 1 - i];
    g_found = c.nc;
    g_status = 0;
    double p = -1.0;
    STATLIB::WISH2LEQX(3, c.nc, dat.view(), c.nref, c.x, p);
    EXPECT_EQ(p, c.p) << c.nc << " columns, NREF = " << c.nref << ", X = " << c.x;
  }
}

}  // namespace
