#include "tessaly/StatLIB/StatLIB.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace {

#include "tessaly/StatLIB/testdata/montecarlo.inc"
#include "tessaly/StatLIB/testdata/changepoint_montecarlo.inc"
#include "tessaly/StatLIB/testdata/large_sizes.inc"
#include "tessaly/StatLIB/testdata/mpmath_reference.inc"
#include "tessaly/StatLIB/testdata/r_reference.inc"
#include "tessaly/StatLIB/testdata/same_order.inc"

using namespace STATLIB;

constexpr double kRel = 1e-12;

double Nq(double z) {
  double q = -1.0;
  NQ(z, q);
  return q;
}
double Nqx(double z) {
  double q = -1.0;
  NQX(z, q);
  return q;
}
double Chi(int n, double x) {
  double q = -1.0, d = -1.0;
  X2Q(n, x, q, d);
  return q;
}
double Wish(int m, int n, double x) {
  double p = -1.0;
  WISHLEQX(m, n, x, p);
  return p;
}
double ChangePoint(const platform::Matrix<double>& dat, int nr, int nref, double x) {
  platform::Matrix<double> copy = dat;
  double p = -1.0;
  WISH2LEQX(nr, copy.cols(), copy.view(), nref, x, p);
  return p;
}
platform::Matrix<double> Table(int nr, int nc, const double (*rows)[4]) {
  platform::Matrix<double> m(nr, nc);
  for (int i = 1; i <= nr; ++i)
    for (int j = 1; j <= nc; ++j) m(i, j) = rows[i - 1][j - 1];
  return m;
}

#define EXPECT_REL(actual, expected, rel) \
  EXPECT_NEAR((actual), (expected), (rel) * std::fabs(expected))

// ---------------------------------------------------------------- normal tails

TEST(NormalTail, AgreesWithR) {
  for (const auto& c : kNormalUpper) {
    SCOPED_TRACE("Z = " + std::to_string(c[0]));
    // The two 28-level fractions are weakest where they meet at |Z| = 3 (about 3.5e-12 there).
    const double rel = std::fabs(std::fabs(c[0]) - 3.0) < 0.3 ? 5e-12 : kRel;
    EXPECT_REL(Nq(c[0]), c[1], rel);
    // The polynomial's published absolute error bound.
    EXPECT_NEAR(Nqx(c[0]), c[1], 1.5e-7);
  }
}

TEST(NormalTail, FixedPoints) {
  EXPECT_EQ(Nq(0.0), 0.5);
  EXPECT_EQ(Nqx(0.0), 0.5);
  EXPECT_NEAR(Nq(1.96), 0.0249979, 5e-8);
  EXPECT_NEAR(Nq(-1.0), 0.841345, 5e-7);
  EXPECT_NEAR(Nqx(1.96), 0.0249980, 5e-8);
  EXPECT_NEAR(Nq(3.0), 0.00134990, 5e-9);
  // The two fractions meet at 3 without a visible step.
  EXPECT_REL(Nq(std::nextafter(3.0, 4.0)), Nq(3.0), 1e-11);
  EXPECT_EQ(Nq(40.0), 0.0);
  EXPECT_EQ(Nq(-40.0), 1.0);
  EXPECT_TRUE(std::isnan(Nq(std::nan(""))));
}

// ---------------------------------------------------------------- chi-squared tails

TEST(ChiSquaredTail, AgreesWithR) {
  for (const auto& c : kChiSquared) {
    const int n = static_cast<int>(c[0]);
    SCOPED_TRACE("N = " + std::to_string(n) + ", X = " + std::to_string(c[1]));
    double q = -1.0, d = -1.0;
    X2Q(n, c[1], q, d);
    EXPECT_REL(q, c[2], kRel);
    EXPECT_REL(d, c[3], kRel);
  }
}

TEST(ChiSquaredTail, ClosedForms) {
  for (double x : {1e-6, 0.3, 1.0, 3.84, 9.0, 25.0, 80.0}) {
    EXPECT_EQ(Chi(1, x), 2.0 * Nq(std::sqrt(x))) << x;
    EXPECT_REL(Chi(2, x), std::exp(-x / 2.0), 1e-15) << x;
    EXPECT_REL(Chi(4, x), std::exp(-x / 2.0) * (1.0 + x / 2.0), 1e-14) << x;
  }
  double q, d;
  X2Q(2, 2.0, q, d);
  EXPECT_REL(q, std::exp(-1.0), 1e-15);
  EXPECT_REL(d, std::exp(-1.0) / 2.0, 1e-15);
}

TEST(ChiSquaredTail, TermsBelowTheCutOffAreDropped) {
  // The second term e^-100 · 100 lies below e^-50 and is left out of Q but not of D.
  double q, d;
  X2Q(4, 200.0, q, d);
  EXPECT_REL(q, std::exp(-100.0), 1e-14);
  EXPECT_NEAR(q, 3.72008e-44, 5e-49);
  EXPECT_REL(d, 0.5 * std::exp(-100.0) * 100.0, 1e-13);
  EXPECT_NEAR(d, 1.86004e-42, 5e-47);
}

TEST(ChiSquaredTail, OutOfDomain) {
  for (int n : {INT_MIN, -3, 0, 1, 2, 7, 40}) {
    for (double x : {0.0, -0.0, -1.0, -1e300}) {
      double q = -1.0, d = -1.0;
      X2Q(n, x, q, d);
      EXPECT_EQ(q, 1.0) << n << " " << x;
      EXPECT_EQ(d, 0.0) << n << " " << x;
    }
  }
  for (int n : {INT_MIN, -4, -3, 0}) {
    double q, d;
    X2Q(n, 3.0, q, d);
    EXPECT_EQ(q, std::exp(-1.5)) << n;
    EXPECT_EQ(d, 0.5 * std::exp(-1.5)) << n;
  }
  double q;
  for (double x : {-1.0, 0.0, 1.0, 50.0}) {
    X2QX(0, x, q);
    EXPECT_EQ(q, 0.0);
    X2QX(-2, x, q);
    EXPECT_EQ(q, 0.0);
    X2Q2X(0.0, x, q);
    EXPECT_EQ(q, 0.0);
    X2Q2X(-0.5, x, q);
    EXPECT_EQ(q, 0.0);
  }
  for (int n : {1, 2, 9}) {
    X2QX(n, 0.0, q);
    EXPECT_EQ(q, 1.0);
    X2Q2X(n + 0.5, -2.0, q);
    EXPECT_EQ(q, 1.0);
  }
}

TEST(WilsonHilferty, AgreesWithExactEvaluationOfTheFormula) {
  for (const auto& c : kWilsonHilferty) {
    SCOPED_TRACE("nu = " + std::to_string(c[0]) + ", X = " + std::to_string(c[1]));
    double q = -1.0;
    X2Q2X(c[0], c[1], q);
    EXPECT_REL(q, c[2], kRel);
    if (c[0] == std::floor(c[0])) {
      double qi = -1.0;
      X2QX(static_cast<int>(c[0]), c[1], qi);
      EXPECT_EQ(qi, q);
    }
  }
  double q;
  X2QX(5, 11.07, q);
  EXPECT_NEAR(q, 0.0495014, 5e-8);
  EXPECT_NEAR(Chi(5, 11.07), 0.0500096, 5e-8);
}

// ---------------------------------------------------------------- log-gamma

TEST(LogGamma, AgreesWithR) {
  for (const auto& c : kLogGamma) {
    SCOPED_TRACE("X = " + std::to_string(c[0]));
    EXPECT_NEAR(DLGAMM(c[0]), c[1], kRel * std::fmax(1.0, std::fabs(c[1])));
  }
}

TEST(LogGamma, FixedPointsAndDomain) {
  EXPECT_NEAR(DLGAMM(1.0), 0.0, 1e-14);
  EXPECT_NEAR(DLGAMM(2.0), 0.0, 1e-14);
  EXPECT_NEAR(DLGAMM(0.5), 0.5723649429247, 5e-14);
  EXPECT_NEAR(DLGAMM(8.0), std::log(5040.0), 1e-13);
  EXPECT_NEAR(DLGAMM(7.999999), std::lgamma(7.999999), 1e-12);
  EXPECT_EQ(DLGAMM(0.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(DLGAMM(-0.5)));  // X(X+1)···(X+7) < 0
}

// ---------------------------------------------------------------- WISHLEQX

TEST(Wishart, AgreesWithExactSeries) {
  for (const auto& c : kWishart) {
    const int m = static_cast<int>(c[0]), n = static_cast<int>(c[1]);
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n) + ", X = " + std::to_string(c[2]));
    EXPECT_REL(Wish(m, n, c[2]), c[3], kRel);
    EXPECT_REL(Wish(n, m, c[2]), c[3], kRel);
  }
}

TEST(Wishart, Examples) {
  EXPECT_NEAR(Wish(3, 2, 15.0), 0.00829627, 5e-9);
  EXPECT_EQ(Wish(3, 2, 15.0), Wish(2, 3, 15.0));
  EXPECT_NEAR(Wish(2, 1, 5.0), 0.0820850, 5e-8);
  EXPECT_NEAR(Wish(4, 4, 20.0), 0.0207390, 5e-8);
  EXPECT_NEAR(Wish(10, 2, 20.0), 0.106028, 5e-7);
  EXPECT_NEAR(Wish(5, 3, 30.0), 0.000362330, 5e-10);
  // Below about X = max(M, N) the series falls towards 0 (0.478624 here, a negative sum at
  // (3, 2, 0)); the result is kept at the exact lower bound, the tail of the first diagonal element.
  EXPECT_EQ(Wish(5, 3, 1.0), Chi(5, 1.0));
  EXPECT_EQ(Wish(3, 2, 0.0), 1.0);
}

TEST(Wishart, InvalidSizesGiveZero) {
  for (double x : {0.0, 1.0, 30.0}) {
    EXPECT_EQ(Wish(0, 5, x), 0.0);
    EXPECT_EQ(Wish(6, 0, x), 0.0);
    EXPECT_EQ(Wish(-1, 4, x), 0.0);
    EXPECT_EQ(Wish(0, 0, x), 0.0);
    EXPECT_EQ(Wish(INT_MIN, INT_MIN, x), 0.0);
  }
}

TEST(Wishart, OneDimensionIsTheChiSquaredTail) {
  // A 2 x 2 table has a single root, chi-squared with one degree of freedom: not 0.
  for (double x : {0.01, 0.5, 2.0, 3.84, 6.63, 20.0}) {
    EXPECT_REL(Wish(1, 1, x), 2.0 * Nq(std::sqrt(x)), 1e-15) << x;
    EXPECT_GT(Wish(1, 1, x), 0.0);
  }
  EXPECT_GT(Wish(1, 1, 3.0), 0.05);
  for (int m : {1, 2, 3, 5, 8, 13}) {
    for (double x : {0.5, 3.0, 12.0, 40.0}) {
      EXPECT_REL(Wish(m, 1, x), Chi(m, x), 1e-15) << m << " " << x;
      EXPECT_REL(Wish(1, m, x), Chi(m, x), 1e-15) << m << " " << x;
    }
  }
  EXPECT_REL(Wish(2, 1, 5.0), std::exp(-2.5), 1e-14);
}

TEST(Wishart, ThreeByTwoClosedForm) {
  // Dimension 2 with 3 degrees of freedom: P = X·e^(-X/2) where that lies above the tail of the
  // first diagonal element, X2Q(3, X), which bounds P from below.
  for (double x : {0.0, 0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 15.0, 30.0, 60.0}) {
    const double closed = x * std::exp(-x / 2.0);
    const double lower = Chi(3, x);
    EXPECT_REL(Wish(3, 2, x), std::fmax(closed, lower), 1e-13) << x;
  }
  EXPECT_GT(Wish(3, 2, 1.0), 1.0 * std::exp(-0.5));  // clamped up
  EXPECT_REL(Wish(3, 2, 5.0), 5.0 * std::exp(-2.5), 1e-13);  // series itself
}

TEST(Wishart, StaysWithinTheExactBounds) {
  for (int m = 1; m <= 9; ++m)
    for (int n = 1; n <= m; ++n)
      for (double x = 0.0; x <= 60.0; x += 1.5) {
        const double p = Wish(m, n, x);
        EXPECT_GE(p, Chi(m, x)) << m << " " << n << " " << x;
        EXPECT_LE(p, Chi(m * n, x)) << m << " " << n << " " << x;
      }
}

TEST(Wishart, NotANumber) {
  EXPECT_TRUE(std::isnan(Wish(4, 3, std::nan(""))));
  EXPECT_TRUE(std::isnan(Wish(1, 1, std::nan(""))));
  // More degrees of freedom than a 32-bit count holds cannot be summed.
  EXPECT_TRUE(std::isnan(Wish(INT_MAX, INT_MAX, 10.0)));
}

TEST(Wishart, AgreesWithMonteCarlo) {
  for (const auto& c : kMonteCarlo) {
    const int m = static_cast<int>(c[0]), n = static_cast<int>(c[1]);
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n) + ", X = " + std::to_string(c[2]));
    const double p = Wish(m, n, c[2]);
    ASSERT_GE(p, 0.001 * 0.5);
    ASSERT_LE(p, 0.1);
    EXPECT_NEAR(p, c[3], 4.0 * c[4]);
  }
}

// For large sizes the alternating sum cancels by many orders (the double sum gave 1.4e-11 for
// 0.446 at (60, 40, 163.9), 6.3e-48 at (45, 40, 211.6), 0.031 at (100, 30, 296.5), 0.494 for
// 0.585 at (1000, 10, 1000)), and in the far tail the terms X2Q drops (below e^-50) count once
// multiplied by coefficients of 1e12 and more ((59, 20, 236.37): 5.5e-10 for 4.3e-11). There
// the rounding error bound exceeds 1e-9 of the result and the sum is formed in 113 bits.
TEST(Wishart, LargeSizesAgreeWithExactSeries) {
  for (const auto& c : kWishartLarge) {
    const int m = static_cast<int>(c[0]), n = static_cast<int>(c[1]);
    SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n) + ", X = " + std::to_string(c[2]));
    EXPECT_REL(Wish(m, n, c[2]), c[3], 1e-9);
    EXPECT_EQ(Wish(n, m, c[2]), Wish(m, n, c[2]));
    EXPECT_GE(Wish(m, n, c[2]), Chi(m, c[2]));
  }
}

TEST(Wishart, BeyondQuadruplePrecisionGivesTheUpperBound) {
  // Cancellation of about 1e31 at (200, 150, 700) and beyond the double range at (1000, 1000,
  // 4000) (the double sum: 1.5e-86 and NaN): no digit of the sum is left even in 113 bits, so the
  // tail of the trace, which bounds the tail of the largest root from above, is returned.
  EXPECT_EQ(Wish(200, 150, 700.0), Chi(200 * 150, 700.0));
  EXPECT_EQ(Wish(150, 200, 700.0), Chi(200 * 150, 700.0));
  EXPECT_EQ(Wish(1000, 1000, 4000.0), Chi(1000 * 1000, 4000.0));
}

// ---------------------------------------------------------------- WISH2LEQX

TEST(ChangePoint, AgreesWithExactEvaluation) {
  for (const auto& c : kChangePoint) {
    SCOPED_TRACE(std::string(c.name) + ", NREF = " + std::to_string(c.nref) +
                 ", X = " + std::to_string(c.x));
    EXPECT_REL(ChangePoint(Table(c.nr, c.nc, c.dat), c.nr, c.nref, c.x), c.p, kRel);
  }
}

TEST(ChangePoint, Examples) {
  const double two[3][4] = {{5, 5}, {3, 7}};
  // One contrast: the root is exactly chi-squared with NREF - 1 degrees of freedom (the
  // approximation alone would give 0.0793351).
  EXPECT_REL(ChangePoint(Table(2, 2, two), 2, 2, 3.0), Chi(1, 3.0), 1e-14);
  EXPECT_NEAR(ChangePoint(Table(2, 2, two), 2, 2, 3.0), 0.0832645, 5e-8);

  const double three[3][4] = {{3, 5, 4}, {6, 2, 7}, {5, 5, 5}};
  EXPECT_NEAR(ChangePoint(Table(3, 3, three), 3, 3, 5.0), 0.202010, 5e-7);
  EXPECT_NEAR(ChangePoint(Table(3, 3, three), 3, 3, 12.0), 0.0461162, 5e-8);
}

TEST(ChangePoint, TwoColumnsIsTheChiSquaredTail) {
  const double rows[3][4] = {{4, 9}, {7, 1}, {2, 2}};
  for (int nref : {2, 3, 4, 7, 12})
    for (double x : {0.5, 2.0, 6.0, 15.0, 30.0})
      EXPECT_REL(ChangePoint(Table(3, 2, rows), 3, nref, x), Chi(nref - 1, x), 1e-13)
          << nref << " " << x;
}

TEST(ChangePoint, UndefinedMatchFallsBackOnTheIdentityTail) {
  // Totals (1, 1000, 1): l1 = 1.000999, l2 = 0.999001; with 10 degrees of freedom the variance
  // formula is negative (about -384748), which would give P = 0 for every X.
  const double rows[3][4] = {{1, 1000, 1}};
  const platform::Matrix<double> t = Table(1, 3, rows);
  for (double x : {1.0, 20.0, 30.0, 45.0}) {
    const double p = ChangePoint(t, 1, 11, x);
    EXPECT_GT(p, 0.0) << x;
    EXPECT_REL(p, Wish(10, 2, x / 1.000999), 1e-5) << x;
  }
}

TEST(ChangePoint, OnlyRowsUpToNRCount) {
  const double rows[3][4] = {{3, 5, 4}, {6, 2, 7}, {5, 5, 5}};
  const double padded[3][4] = {{3, 5, 4}, {6, 2, 7}, {1e9, -7, 0}};
  const double two[3][4] = {{3, 5, 4}, {6, 2, 7}};
  EXPECT_EQ(ChangePoint(Table(3, 3, padded), 2, 3, 5.0), ChangePoint(Table(2, 3, two), 2, 3, 5.0));
  EXPECT_NE(ChangePoint(Table(3, 3, rows), 3, 3, 5.0), ChangePoint(Table(2, 3, two), 2, 3, 5.0));
  // A view with a leading dimension larger than its row count reads the same cells.
  double storage[5 * 3];
  for (double& v : storage) v = std::nan("");
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) storage[i + 5 * j] = rows[i][j];
  double p = -1.0;
  WISH2LEQX(3, 3, platform::MatrixView<double>(storage, 3, 3, 5), 3, 5.0, p);
  EXPECT_EQ(p, ChangePoint(Table(3, 3, rows), 3, 3, 5.0));
}

TEST(ChangePoint, NoProbabilityIsNotANumber) {
  // Not a number is never "significant": P <= alpha does not hold.
  const double first_zero[3][4] = {{0, 5, 4}, {0, 2, 7}};
  const double last_zero[3][4] = {{3, 5, 0}, {6, 2, 0}};
  const double ok[3][4] = {{3, 5, 4}, {6, 2, 7}};
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, first_zero), 2, 4, 5.0)));
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, last_zero), 2, 4, 5.0)));
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, ok), 0, 4, 5.0)));  // no rows: totals 0
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, ok), 2, 1, 5.0)));  // no degrees of freedom
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, ok), 2, 0, 5.0)));
  EXPECT_TRUE(std::isnan(ChangePoint(Table(2, 3, ok), 2, 4, std::nan(""))));
  // A middle column of zeros is only a column without weight.
  const double middle_zero[3][4] = {{3, 0, 4}, {6, 0, 7}};
  const double p = ChangePoint(Table(2, 3, middle_zero), 2, 4, 5.0);
  EXPECT_FALSE(std::isnan(p));
  EXPECT_GT(p, 0.0);
}

TEST(ChangePointDeathTest, OneColumnIsABlasArgumentError) {
  const double one[3][4] = {{3}, {6}};
  // The library's own message names the routine; the program does not go on to a p-value
  // whatever the library's error handler does after its message.
  EXPECT_EXIT(ChangePoint(Table(2, 1, one), 2, 4, 5.0), [](int) { return true; }, "DGEMM");
  platform::Matrix<double> empty(1, 1, 3.0);
  double p = -1.0;
  EXPECT_EXIT(WISH2LEQX(1, 0, empty.view(), 4, 5.0, p), [](int) { return true; }, "DGEMM");
}

TEST(ChangePoint, ErrorOfTheApproximationAgainstMonteCarlo) {
  // The two-moment match is an approximation. Measured against the true tail (P from 0.08 down
  // to 0.0015): within 20% for 5 and 10 degrees of freedom; with one, the match of a weighted
  // sum of one-degree chi-squares runs low in the far tail (down to 0.67 of the true P); with
  // two the variance formula inflates P (up to 17 times the true P) but never lowers it.
  const double tables[2][3][4] = {{{3, 5, 4}, {6, 2, 7}, {5, 5, 5}},
                                  {{12, 30, 7, 20}, {9, 14, 11, 25}, {4, 8, 30, 2}}};
  const int nc[2] = {3, 4};
  ASSERT_EQ(std::size(kChangePointApproximation), std::size(kMonteCarloChangePoint));
  for (std::size_t k = 0; k < std::size(kMonteCarloChangePoint); ++k) {
    const auto& c = kMonteCarloChangePoint[k];
    const int t = static_cast<int>(c[0]);
    const int nref = static_cast<int>(c[1]);
    SCOPED_TRACE("table " + std::to_string(t) + ", NREF = " + std::to_string(nref) +
                 ", X = " + std::to_string(c[2]));
    const double p = ChangePoint(Table(3, nc[t], tables[t]), 3, nref, c[2]);
    // Its ratio to the estimate of the true tail is the approximation's (evaluated in mpmath),
    // within four Monte Carlo standard errors of that ratio.
    const auto& a = kChangePointApproximation[k];
    ASSERT_EQ(a[0], c[0]);
    ASSERT_EQ(a[1], c[1]);
    ASSERT_EQ(a[2], c[2]);
    const double ratio = a[3] / c[3];
    EXPECT_NEAR(p / c[3], ratio, 4.0 * ratio * c[4] / c[3]);
    const double low = c[3] - 4.0 * c[4], high = c[3] + 4.0 * c[4];
    if (nref == 2) {
      EXPECT_GE(p, 0.6 * low);
      EXPECT_LE(p, 1.1 * high);
    } else if (nref == 3) {
      EXPECT_GE(p, low);
      EXPECT_LE(p, 20.0 * high);
    } else {
      EXPECT_GE(p, 0.8 * low);
      EXPECT_LE(p, 1.2 * high);
    }
  }
}

// ---------------------------------------------------------------- operation order

// The formulas re-evaluated in double in the order the routines fix (tools/oracles/
// statlib_same_order.py, same libm): a reordered sum or product, a moved cut-off or a changed
// constant shows up here in the last bits, where the tolerance tests above cannot see it.
// The values depend on the C library's exp, log, cbrt and pow: regenerate them with the script
// when that library changes.
TEST(OperationOrder, BitForBit) {
  for (const auto& c : kSameOrderNQ) EXPECT_EQ(Nq(c[0]), c[1]) << c[0];
  for (const auto& c : kSameOrderNQX) EXPECT_EQ(Nqx(c[0]), c[1]) << c[0];
  for (const auto& c : kSameOrderX2Q) {
    double q = -1.0, d = -1.0;
    X2Q(static_cast<int>(c[0]), c[1], q, d);
    EXPECT_EQ(q, c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(d, c[3]) << c[0] << " " << c[1];
  }
  for (const auto& c : kSameOrderX2Q2X) {
    double q = -1.0;
    X2Q2X(c[0], c[1], q);
    EXPECT_EQ(q, c[2]) << c[0] << " " << c[1];
  }
  for (const auto& c : kSameOrderDLGAMM) EXPECT_EQ(DLGAMM(c[0]), c[1]) << c[0];
  for (const auto& c : kSameOrderWishart) {
    const int m = static_cast<int>(c[0]), n = static_cast<int>(c[1]);
    EXPECT_EQ(Wish(m, n, c[2]), c[3]) << m << " " << n << " " << c[2];
  }
}

TEST(ChiSquaredTail, TermsAboveTheCutOffAreKept) {
  // Q = e^-50·(1 + 50): the second log-term, -50 + ln 50 = -46.1, lies above -50.
  double q, d;
  X2Q(4, 100.0, q, d);
  EXPECT_REL(q, std::exp(-50.0) * 51.0, 1e-13);
}

}  // namespace
