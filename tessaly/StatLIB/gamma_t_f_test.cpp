#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tessaly/StatLIB/StatLIB.h"

namespace {

#include "tessaly/StatLIB/testdata/gamma_t_f_mpmath.inc"
#include "tessaly/StatLIB/testdata/large_dof.inc"

using namespace STATLIB;

#define EXPECT_REL(actual, expected, rel) EXPECT_NEAR((actual), (expected), (rel) * std::fabs(expected))

struct Igamm {
  int status;
  double q, d;
};
Igamm Incomplete(double a, double x) {
  Igamm r{};
  r.status = IGAMM(a, x, r.q, r.d);
  return r;
}
double Chi(double f, double x) {
  double q = -1;
  X2Q2(f, x, q);
  return q;
}
double T(int n, double t) {
  double q = -1;
  TQ(n, t, q);
  return q;
}
double F(int n1, int n2, double f) {
  double q = -1;
  FQ(n1, n2, f, q);
  return q;
}

TEST(Dgamm, AgreesWithR) {
  for (const auto& c : kGamma) {
    SCOPED_TRACE("X = " + std::to_string(c[0]));
    // The rational approximation is made for fractional parts in [0, 1); the negative arguments
    // above -1 put it outside, where it keeps about six digits.
    EXPECT_REL(DGAMM(c[0]), c[1], c[0] > 0 ? 1e-14 : 5e-6);
  }
}

TEST(Dgamm, FixedPointsAndLimits) {
  EXPECT_EQ(DGAMM(1.0), 1.0);
  EXPECT_EQ(DGAMM(2.0), 1.0);
  EXPECT_EQ(DGAMM(3.0), 2.0);
  EXPECT_NEAR(DGAMM(0.5), 1.77245385, 5e-9);
  EXPECT_NEAR(DGAMM(-0.5), -3.5449076, 5e-8);
  // Below -1 the fractional part is taken toward zero: not Gamma(-1.5) = 2.36327.
  EXPECT_NEAR(DGAMM(-1.5), 1.18164, 5e-6);
  EXPECT_TRUE(std::isinf(DGAMM(0.0)));
  EXPECT_TRUE(std::isfinite(DGAMM(169.0)));
  EXPECT_EQ(DGAMM(170.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(DGAMM(1e300), std::numeric_limits<double>::infinity());
  EXPECT_EQ(DGAMM(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(DGAMM(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Igamm, AgreesWithR) {
  for (const auto& c : kIncompleteGamma) {
    SCOPED_TRACE("A = " + std::to_string(c[0]) + ", X = " + std::to_string(c[1]));
    const Igamm r = Incomplete(c[0], c[1]);
    EXPECT_EQ(r.status, 0);
    // From A = 170 on, beyond DGAMM's range, the factor X^A e^-X / Gamma(A) is formed through
    // logarithms: the exponential of a sum of several hundred carries its rounding.
    const double rel = c[0] < 170.0 ? 1e-13 : 5e-13;
    EXPECT_REL(r.q, c[2], rel);
    EXPECT_REL(r.d, c[3], rel);
  }
}

TEST(Igamm, FixedPointsAndBadArguments) {
  const Igamm e = Incomplete(1.0, 1.0);
  EXPECT_EQ(e.status, 0);
  EXPECT_NEAR(e.q, std::exp(-1.0), 1e-15);
  EXPECT_NEAR(e.d, std::exp(-1.0), 1e-15);
  const Igamm z = Incomplete(2.0, 0.0);
  EXPECT_EQ(z.q, 1.0);
  EXPECT_EQ(z.d, 0.0);
  const Igamm neg = Incomplete(2.0, -3.0);
  EXPECT_EQ(neg.q, 1.0);
  EXPECT_EQ(neg.d, 0.0);
  for (const Igamm bad : {Incomplete(0.0, 1.0), Incomplete(-1.5, 1.0),
                          Incomplete(2.0, std::numeric_limits<double>::quiet_NaN())}) {
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(std::isnan(bad.q));
    EXPECT_TRUE(std::isnan(bad.d));
  }
  // Far in the tail the continued fraction still converges (the series alone would cancel).
  const Igamm far = Incomplete(1.0, 200.0);
  EXPECT_EQ(far.status, 0);
  EXPECT_REL(far.q, std::exp(-200.0), 1e-13);
  // A shape too large for the series to settle within 500 terms says so.
  EXPECT_EQ(Incomplete(1e7, 1e7 - 10.0).status, 1);
}

TEST(X2q2, AgreesWithR) {
  for (const auto& c : kChiSquaredReal) {
    SCOPED_TRACE("F = " + std::to_string(c[0]) + ", X = " + std::to_string(c[1]));
    EXPECT_REL(Chi(c[0], c[1]), c[2], 1e-13);
  }
  EXPECT_NEAR(Chi(5.0, 11.07), 0.0500096, 5e-8);
  EXPECT_EQ(Chi(3.5, 0.0), 1.0);
  EXPECT_TRUE(std::isnan(Chi(0.0, 1.0)));
}

// Up to 1e6 degrees of freedom. Where the recurrence's term falls below the double range before
// it grows again (the last column; FQ(20000, 2000, 1) once gave -5.5e-19 for 0.5036) P comes
// from the continued fraction, to 1e-12. Elsewhere the recurrence runs to its end, and its
// rounding over (NA + NB) / 2 steps reaches 1.1e-11 at a million degrees of freedom.
double Tolerance(double na, double nb, double underflow) {
  return underflow != 0.0 ? 1e-12 : 1e-12 * std::max(1.0, (na + nb) / 5e4);
}

TEST(Bp, LargeParametersAgreeWithMpmath) {
  int underflows = 0;
  for (const auto& c : kBetaLarge) {
    SCOPED_TRACE("NA = " + std::to_string(c[0]) + ", NB = " + std::to_string(c[1]) + ", X = " + std::to_string(c[2]));
    double p = -1, d = -1;
    BP(static_cast<int>(c[0]), static_cast<int>(c[1]), c[2], p, d);
    EXPECT_NEAR(p, c[3], Tolerance(c[0], c[1], c[4]));
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    if (c[4] != 0.0) ++underflows;
  }
  EXPECT_GT(underflows, 100);
  for (const auto& c : kFisherLarge) {
    SCOPED_TRACE("N1 = " + std::to_string(c[0]) + ", N2 = " + std::to_string(c[1]) + ", F = " + std::to_string(c[2]));
    EXPECT_NEAR(F(static_cast<int>(c[0]), static_cast<int>(c[1]), c[2]), c[3], Tolerance(c[0], c[1], c[4]));
  }
  for (const auto& c : kStudentLarge) {
    SCOPED_TRACE("N = " + std::to_string(c[0]) + ", T = " + std::to_string(c[1]));
    EXPECT_NEAR(T(static_cast<int>(c[0]), c[1]), c[2], Tolerance(c[0], 1.0, c[3]));
  }
}

// Where the term underflows, the density comes from the same kernel: against mpmath's.
TEST(Bp, DensityWhereTheTermUnderflows) {
  for (const auto& c : kBetaDensityLarge) {
    SCOPED_TRACE("NA = " + std::to_string(c[0]) + ", NB = " + std::to_string(c[1]) + ", X = " + std::to_string(c[2]));
    double p = -1, d = -1;
    BP(static_cast<int>(c[0]), static_cast<int>(c[1]), c[2], p, d);
    EXPECT_REL(d, c[3], 1e-12);
  }
}

// Rounding in the recurrence's sums once gave 1 + 2^-52 (BP(1, 61, 0.68)) and values below 0.
TEST(Bp, EveryProbabilityLiesInTheUnitInterval) {
  int outside = 0;
  for (int na = 1; na <= 72; ++na)
    for (int nb = 1; nb <= 72; ++nb)
      for (int k = 0; k <= 25; ++k) {
        const double x = k / 25.0;
        double p = -1, d = -1;
        BP(na, nb, x, p, d);
        if (!(p >= 0.0 && p <= 1.0)) ++outside;
        const double q = F(na, nb, (k + 0.5) / 10.0);
        if (!(q >= 0.0 && q <= 1.0)) ++outside;
      }
  EXPECT_EQ(outside, 0);
  double p = -1, d = -1;
  BP(1, 61, 0.68, p, d);
  EXPECT_EQ(p, 1.0);
}

TEST(Bp, AgreesWithR) {
  for (const auto& c : kBeta) {
    SCOPED_TRACE("NA = " + std::to_string(c[0]) + ", NB = " + std::to_string(c[1]));
    double p = -1, d = -1;
    BP(static_cast<int>(c[0]), static_cast<int>(c[1]), c[2], p, d);
    EXPECT_NEAR(p, c[3], 1e-14);
    EXPECT_REL(d, c[4], 1e-12);
  }
}

// Near the mean for very many degrees of freedom the series does not settle within its 500
// terms: no number rather than a wrong one (X2Q2(1e6, 1e6) once gave 0.7393 for 0.4998). Where
// IGAMM converges the tail agrees with mpmath, from 1e-3 to 1e6 degrees of freedom.
TEST(X2q2, NoNumberWhereTheSeriesDidNotSettle) {
  int numbers = 0;
  for (const auto& c : kChiSquaredLarge) {
    SCOPED_TRACE("F = " + std::to_string(c[0]) + ", X = " + std::to_string(c[1]));
    const Igamm r = Incomplete(c[0] * 0.5, c[1] * 0.5);
    const double q = Chi(c[0], c[1]);
    if (r.status != 0) {
      EXPECT_TRUE(std::isnan(q)) << q;
    } else {
      // Beyond DGAMM's range the factor X^A e^-X / Gamma(A) is formed through logarithms of the
      // size of A ln X, whose rounding reaches a few 1e-11 at a million degrees of freedom.
      EXPECT_NEAR(q, c[2], c[0] <= 300.0 ? 1e-12 : 1e-10);
      ++numbers;
    }
    if (c[0] <= 1000.0) {
      EXPECT_EQ(r.status, 0);
    }
  }
  EXPECT_GT(numbers, 40);
  for (const double f : {3e4, 1e5, 1e6}) EXPECT_TRUE(std::isnan(Chi(f, f))) << f;
}

TEST(Bp, FixedPointsAndBadArguments) {
  double p = -1, d = -1;
  BP(2, 2, 0.7, p, d);
  EXPECT_NEAR(p, 0.7, 1e-15);
  EXPECT_NEAR(d, 1.0, 1e-15);
  BP(1, 1, 0.2, p, d);
  EXPECT_NEAR(p, 0.295167, 5e-7);
  EXPECT_NEAR(d, 0.795775, 5e-7);
  BP(3, 4, 0.0, p, d);
  EXPECT_EQ(p, 0.0);
  BP(3, 4, 1.0, p, d);
  EXPECT_NEAR(p, 1.0, 1e-15);
  for (const auto& args : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, 5}}) {
    BP(args.first, args.second, 0.5, p, d);
    EXPECT_TRUE(std::isnan(p));
    EXPECT_TRUE(std::isnan(d));
  }
}

TEST(TqFq, AgreesWithR) {
  for (const auto& c : kStudent) {
    SCOPED_TRACE("N = " + std::to_string(c[0]) + ", T = " + std::to_string(c[1]));
    EXPECT_NEAR(T(static_cast<int>(c[0]), c[1]), c[2], 1e-14);
  }
  for (const auto& c : kFisher) {
    SCOPED_TRACE("N1 = " + std::to_string(c[0]) + ", N2 = " + std::to_string(c[1]));
    EXPECT_NEAR(F(static_cast<int>(c[0]), static_cast<int>(c[1]), c[2]), c[3], 1e-14);
  }
}

TEST(TqFq, FixedPoints) {
  EXPECT_NEAR(T(1, 1.0), 0.25, 1e-15);
  for (int n : {1, 2, 7, 40}) EXPECT_EQ(T(n, 0.0), 0.5);
  EXPECT_NEAR(T(5, 2.015), 0.0500031, 5e-8);
  EXPECT_NEAR(T(10, -1.0), 0.829553, 5e-7);
  EXPECT_NEAR(F(2, 2, 1.0), 0.5, 1e-15);
  for (int n : {1, 2, 5}) EXPECT_NEAR(F(n, 3, 0.0), 1.0, 1e-15);
  EXPECT_NEAR(F(3, 10, 3.708), 0.0500088, 5e-8);
  EXPECT_NEAR(F(1, 5, 6.61), 0.0499751, 5e-8);
  EXPECT_TRUE(std::isnan(T(0, 1.0)));
}

}  // namespace
