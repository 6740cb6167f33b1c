#include "console/rovanne/fdist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace rovanne {
namespace {

struct FCase {
  long double df1, df2, F, cdf, sf;
};
const FCase kFCases[] = {
#define FCASE(df1, df2, F, cdf, sf) {df1, df2, F, cdf, sf},
#define GCASE(x, v)
#define BCASE(a, b, v)
#include "console/rovanne/testdata/fdist_reference.inc"
#undef FCASE
#undef GCASE
#undef BCASE
};

struct GCase {
  long double x, value;
};
const GCase kGammaCases[] = {
#define FCASE(df1, df2, F, cdf, sf)
#define GCASE(x, v) {x, v},
#define BCASE(a, b, v)
#include "console/rovanne/testdata/fdist_reference.inc"
#undef FCASE
#undef GCASE
#undef BCASE
};

struct BCase {
  long double a, b, value;
};
const BCase kBetaCases[] = {
#define FCASE(df1, df2, F, cdf, sf)
#define GCASE(x, v)
#define BCASE(a, b, v) {a, b, v},
#include "console/rovanne/testdata/fdist_reference.inc"
#undef FCASE
#undef GCASE
#undef BCASE
};

// |got − want| <= tol in 80-bit precision (EXPECT_NEAR compares doubles).
#define EXPECT_NEAR_L(got, want, tol) EXPECT_LE(std::fabs((got) - (want)), (tol)) << "got " << static_cast<double>(got)

// The series coefficients carry 15 to 16 significant digits; over (0, 1) the truncated series
// keeps 1/Γ to about 1e-14 relative.
constexpr long double kSeriesRel = 2e-14L;

TEST(RecipGammaExt, ClosedForms) {
  const long double rpi = 1.0L / std::sqrt(std::numbers::pi_v<long double>);
  EXPECT_EQ(RecipGammaExt(1.0L), 1.0L);
  EXPECT_EQ(RecipGammaExt(2.0L), 1.0L);
  EXPECT_EQ(RecipGammaExt(5.0L), 1.0L / 24.0L);
  EXPECT_EQ(RecipGammaExt(21.0L), 1.0L / 2432902008176640000.0L);  // 1/20!, from the factorial
  EXPECT_NEAR_L(RecipGammaExt(0.5L), rpi, kSeriesRel);
  EXPECT_NEAR_L(RecipGammaExt(-0.5L), -rpi / 2.0L, kSeriesRel);
  EXPECT_NEAR_L(RecipGammaExt(-1.5L), 3.0L * rpi / 4.0L, kSeriesRel);
  EXPECT_NEAR_L(RecipGammaExt(2.5L), RecipGammaExt(0.5L) / 0.75L, 1e-18L);
  EXPECT_EQ(RecipGammaExt(0.0L), 0.0L);  // the pole of Γ at 0
  EXPECT_EQ(RecipGammaExt(-3.0L), std::numeric_limits<long double>::infinity());
}

TEST(RecipGammaExt, MatchesMpmath) {
  for (const GCase& c : kGammaCases)
    EXPECT_NEAR_L(RecipGammaExt(c.x), c.value, kSeriesRel * std::fabs(c.value)) << "x = " << c.x;
}

TEST(BetaFunction, ClosedFormsAndMpmath) {
  EXPECT_EQ(BetaFunction(1.0L, 1.0L), 1.0L);
  EXPECT_NEAR_L(BetaFunction(2.0L, 3.0L), 1.0L / 12.0L, 1e-19L);
  for (const BCase& c : kBetaCases)
    EXPECT_NEAR_L(BetaFunction(c.a, c.b), c.value, 3 * kSeriesRel * c.value) << c.a << ", " << c.b;
}

TEST(IncompleteBetaSeries, ClosedForms) {
  // I_x(1, q) = 1 − (1 − x)^q and I_x(p, 1) = x^p.
  for (long double x : {0.0L, 0.05L, 0.3L, 0.5L}) {
    for (long double q : {0.5L, 1.0L, 3.0L, 12.5L, 400.0L}) {
      EXPECT_NEAR_L(IncompleteBetaSeries(1.0L, q, x), 1.0L - std::pow(1.0L - x, q), 4e-15L) << x << " " << q;
      EXPECT_NEAR_L(IncompleteBetaSeries(q, 1.0L, x), std::pow(x, q), 4e-15L * std::pow(x, q)) << x << " " << q;
    }
  }
  EXPECT_EQ(IncompleteBetaSeries(3.0L, 4.0L, 0.0L), 0.0L);
}

TEST(FDistributionCdf, MatchesMpmathBothTails) {
  for (const FCase& c : kFCases) {
    const long double cdf = FDistributionCdf(c.df1, c.df2, c.F);
    EXPECT_NEAR_L(cdf, c.cdf, 4e-14L * c.cdf) << c.df1 << ", " << c.df2 << ", " << c.F;
    // The reported p-value is 1 − P(X <= F). From F = df2/df1 on, the upper tail is the series
    // itself, and its relative accuracy is kept down to the rounding of 1 − (1 − tail).
    if (c.F >= c.df2 / c.df1) {
      const long double p = 1.0L - cdf;
      EXPECT_NEAR_L(p, c.sf, 2e-19L + 4e-14L * c.sf) << c.df1 << ", " << c.df2 << ", " << c.F;
    }
  }
}

TEST(FDistributionCdf, ClosedFormsAndSwitch) {
  EXPECT_EQ(FDistributionCdf(3.0L, 8.0L, 0.0L), 0.0L);
  EXPECT_NEAR_L(FDistributionCdf(1.0L, 1.0L, 1.0L), 0.5L, 1e-15L);
  // df1 = 2: P(X > F) = (1 + 2F/df2)^(−df2/2), on both sides of F = df2/2 (below it the tail
  // is 1 − the series, exact to the rounding of that difference).
  for (long double df2 : {4.0L, 30.0L, 1000.0L, 1999.0L}) {
    for (long double F : {0.2L, 1.0L, 3.0L, df2 / 2.0L, 40.0L, 400.0L, 5000.0L}) {
      const long double sf = std::pow(1.0L + 2.0L * F / df2, -df2 / 2.0L);
      const long double tol = F >= df2 / 2.0L ? 2e-19L + 1e-15L * sf : 1e-15L;
      EXPECT_NEAR_L(1.0L - FDistributionCdf(2.0L, df2, F), sf, tol) << df2 << " " << F;
    }
  }
  // At F = df2/df1 the mirrored series is used, with its argument at exactly 1/2: the two
  // halves of the symmetric case meet there.
  EXPECT_NEAR_L(FDistributionCdf(7.0L, 7.0L, 1.0L), 0.5L, 1e-16L);
  // Large error degrees of freedom and a huge F: the p-value is tiny, not near 1.
  EXPECT_LT(1.0L - FDistributionCdf(2.0L, 1000.0L, 400.0L), 1e-15L);
  EXPECT_LT(1.0L - FDistributionCdf(99.0L, 1900.0L, 15.0L), 1e-15L);
}

// The fixed-length series: 1 + Σ_{m=1}^{M+1} B(p+1, m)/B(p+q, m)·x^m with M = 100, or 200 when
// p or q exceeds 10. Where it had converged, summing until the terms vanish changes nothing
// but the last bits.
long double FixedLengthSeries(long double p, long double q, long double x) {
  const int M = (p > 10 || q > 10) ? 200 : 100;
  long double T = 1.0L;
  for (int m = 1; m <= M + 1; ++m) {
    long double xm = 1.0L;
    for (int k = 1; k <= m; ++k) xm *= x;
    T = T + BetaFunction(p + 1, m) / BetaFunction(p + q, m) * xm;
  }
  return T * std::pow(x, p) * std::pow(1.0L - x, q) / (p * BetaFunction(p, q));
}

TEST(IncompleteBetaSeries, AgreesWithTheFixedLengthSeriesWhereThatConverged) {
  const long double cases[][3] = {{0.5L, 0.5L, 0.3L}, {1.0L, 5.0L, 0.45L}, {2.5L, 3.0L, 0.5L}, {3.0L, 10.0L, 0.2L},
                                  {0.97385L, 3.0L, 0.11L}, {13.5L, 2.586L, 0.4L}, {10.0L, 10.0L, 0.5L}};
  for (const auto& c : cases)
    EXPECT_NEAR_L(IncompleteBetaSeries(c[0], c[1], c[2]), FixedLengthSeries(c[0], c[1], c[2]), 2e-18L)
        << c[0] << " " << c[1] << " " << c[2];
  // With large error degrees of freedom the fixed series stops far too early.
  EXPECT_LT(FixedLengthSeries(1.0L, 500.0L, 0.8L / 1.8L), 1e-16L);
  EXPECT_NEAR_L(IncompleteBetaSeries(1.0L, 500.0L, 0.8L / 1.8L), 1.0L, 1e-16L);
}

TEST(NormalDeviate, MeanAndSpread) {
  std::srand(12345);
  constexpr int kDraws = 20000;
  long double s = 0, s2 = 0, lo = 0, hi = 0;
  for (int k = 0; k < kDraws; ++k) {
    const long double z = NormalDeviate(2.5L);
    s += z;
    s2 += z * z;
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  const long double mean = s / kDraws, sd = std::sqrt(s2 / kDraws - mean * mean);
  EXPECT_NEAR(static_cast<double>(mean), 0.0, 0.06);  // 3.4 standard errors of the mean
  EXPECT_NEAR(static_cast<double>(sd), 2.5, 0.05);
  EXPECT_GE(lo, -15.0L);  // the sum of twelve uniforms lies in [−6, 6)
  EXPECT_LT(hi, 15.0L);
  EXPECT_EQ(NormalDeviate(0.0L), 0.0L);
}

}  // namespace
}  // namespace rovanne
