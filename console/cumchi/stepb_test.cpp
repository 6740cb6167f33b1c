#include "console/cumchi/stepb.h"

#include <gtest/gtest.h>

#include "console/cumchi/stepa_exact.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace dunmere {
namespace {

struct Recorder {
  std::vector<std::string> lines;
  int waits = 0;
  Notices notices() {
    return Notices{[this](const std::string& s) { lines.push_back(s); }, [this] { ++waits; }};
  }
};

// γ(n, x) for an integer shape n: (n−1)!·(1 − e^(−x)·Σ_{k<n} x^k/k!), summed in long double.
double LowerGammaInteger(int n, double x) {
  long double term = 1, sum = 0, fact = 1;
  for (int k = 0; k < n; ++k) {
    if (k > 0) term *= static_cast<long double>(x) / k;
    sum += term;
  }
  for (int k = 2; k < n; ++k) fact *= k;
  return static_cast<double>(fact * (1 - std::exp(-static_cast<long double>(x)) * sum));
}

TEST(RecipGammaDbl, KnownValues) {
  const double sqrt_pi = std::sqrt(std::numbers::pi);
  struct Case {
    double x, expected, tol;
  } cases[] = {
      {1.0, 1.0, 0.0},
      {2.0, 1.0, 0.0},
      {5.0, 1.0 / 24.0, 1e-17},
      {0.5, 1.0 / sqrt_pi, 1e-14},
      {-1.5, 3.0 / (4.0 * sqrt_pi), 1e-14},
      {-0.5, -1.0 / (2.0 * sqrt_pi), 1e-14},
      {2.5, 1.0 / (0.75 * sqrt_pi), 1e-14},
      {10.25, 1.0 / std::tgamma(10.25), 1e-19},
      {0.1, 1.0 / std::tgamma(0.1), 1e-14},
      {-2.0, 1.797693134862e308, 0.0},
      {0.0, 0.0, 0.0},
      {200.5, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RecipGammaDbl(c.x), c.expected, c.tol) << "x = " << c.x;
  }
  EXPECT_EQ(FactorialDbl(0), 1.0);
  EXPECT_EQ(FactorialDbl(1), 1.0);
  EXPECT_EQ(FactorialDbl(20), 2432902008176640000.0);
}

TEST(Igamma, IntegerShapesMatchTheClosedForm) {
  Recorder rec;
  for (int n : {1, 2, 3, 7, 15}) {
    for (double x : {1e-6, 0.3, 1.0, 4.5, 12.0, 30.0}) {
      const double expected = LowerGammaInteger(n, x);
      // The closed form cancels where γ(n, x) is far below (n−1)!; those pairs prove nothing.
      if (expected < 1e-5 * std::tgamma(n)) continue;
      EXPECT_NEAR(Igamma(n, x, rec.notices()), expected, 1e-13 * expected) << "n=" << n << " x=" << x;
    }
  }
  EXPECT_TRUE(rec.lines.empty());
}

TEST(Igamma, HalfIntegerShapeMatchesTheErrorFunction) {
  Recorder rec;
  // γ(1/2, x) = √π·erf(√x)
  for (double x : {0.01, 0.5, 2.0, 9.0}) {
    const double expected = std::sqrt(std::numbers::pi) * std::erf(std::sqrt(x));
    EXPECT_NEAR(Igamma(0.5, x, rec.notices()), expected, 1e-14) << x;
  }
}

TEST(Igamma, ZeroArgumentAndConvergenceFarAboveTheMean) {
  Recorder rec;
  EXPECT_EQ(Igamma(3.5, 0.0, rec.notices()), 0.0);
  // At x = 150 the series needs some 400 terms: it runs to convergence, γ(2, 150) = 1 − 151·e^−150.
  EXPECT_NEAR(Igamma(2.0, 150.0, rec.notices()), 1.0, 1e-14);
  EXPECT_NEAR(Igamma(3.0, 60.0, rec.notices()), LowerGammaInteger(3, 60.0), 1e-14);
  EXPECT_TRUE(rec.lines.empty());
}

// P(χ² > x) for an even number of degrees of freedom 2m: e^(−x/2)·Σ_{k<m} (x/2)^k/k!, each term
// from logarithms in long double.
double EvenTail(int m, double x) {
  long double sum = 0;
  const long double h = x / 2.0L;
  for (int k = 0; k < m; ++k) sum += std::exp(k * std::log(h) - std::lgamma(k + 1.0L) - h);
  return static_cast<double>(sum);
}

// Far above the mean the continued fraction gives the tail itself (no 1 − (1 − tiny)), and large
// degrees of freedom (Γ(df/2) beyond the doubles) still give probabilities in [0, 1].
TEST(ChiCdf, FarTailsAndLargeDegreesOfFreedom) {
  Recorder rec;
  struct Case {
    int df;
    double x;
  } cases[] = {{2, 140.0}, {2, 300.0}, {2, 1400.0}, {4, 500.0}, {10, 90.0}, {40, 200.0},
               {400, 350.0}, {400, 400.0}, {400, 450.0}, {700, 600.0}, {700, 800.0}};
  for (const Case& c : cases) {
    const double want = EvenTail(c.df / 2, c.x);
    EXPECT_NEAR(chi_cdf(c.df, c.x, rec.notices()), want, 1e-13 * want + 1e-300) << c.df << " " << c.x;
  }
  EXPECT_NEAR(UpperGammaRatio(1.0, 50.0), std::exp(-50.0), 1e-15 * std::exp(-50.0));
  EXPECT_NEAR(LowerGammaRatio(1.0, 0.5), 1 - std::exp(-0.5), 1e-16);
  EXPECT_TRUE(rec.lines.empty());
}

// p(d1) and p(d2) of the exact constants of the edge-case data sets (ties, shifted positions, gaps,
// large trials and counts; tools/oracles/cumchi_exact.py: the chi-squared tail and the
// second-order term by mpmath).
using stepa::exact::Exact;
using stepa::exact::kExact;

TEST(EvaluateStepB, ExactConstantsGiveTheExactProbabilities) {
  Recorder rec;
  for (const Exact& c : kExact) {
    if (c.df == 0) continue;
    SCOPED_TRACE(c.label);
    HandOver h;
    h.p_max_t = c.p_max_t;
    h.x = c.pos;
    h.cd1 = c.cd1;
    h.cd2 = c.cd2;
    h.df = c.df;
    h.delta2 = c.delta2;
    ASSERT_TRUE(UsableHandOver(h));
    const StepBResult r = EvaluateStepB(h, rec.notices());
    EXPECT_NEAR(r.p_d1, c.p_d1, 1e-12);
    EXPECT_NEAR(r.p_d2, c.p_d2, 1e-12);
  }
  EXPECT_TRUE(rec.lines.empty());
}

// Hand-overs step B cannot evaluate, and the probabilities that stay in [0, 1] however large the
// second-order term.
TEST(EvaluateStepB, UnusableHandOversAndBoundedProbabilities) {
  const HandOver good{0.5, 2, 4.0, 2.0, 3.0, 0.01};
  EXPECT_TRUE(UsableHandOver(good));
  HandOver zero = good;
  zero.cd1 = zero.cd2 = 0;  // every statistic 0
  EXPECT_TRUE(UsableHandOver(zero));
  struct Bad {
    const char* what;
    HandOver h;
  } bad[] = {
      {"df 0", {0.5, 2, 4.0, 2.0, 0.0, 0.01}},
      {"df negative", {0.5, 2, 4.0, 2.0, -3.0, 0.01}},
      {"df subnormal", {0.5, 2, 4.0, 2.0, 1e-310, 0.01}},
      {"df infinite", {0.5, 2, 4.0, 2.0, HUGE_VAL, 0.01}},
      {"df not a number", {0.5, 2, 4.0, 2.0, std::nan(""), 0.01}},
      {"cd1 negative", {0.5, 2, -4.0, 2.0, 3.0, 0.01}},
      {"cd2 subnormal", {0.5, 2, 4.0, 1e-310, 3.0, 0.01}},
      {"cd1 infinite", {0.5, 2, HUGE_VAL, 2.0, 3.0, 0.01}},
      {"delta2 infinite", {0.5, 2, 4.0, 2.0, 3.0, -HUGE_VAL}},
      {"p(max-t) not a number", {std::nan(""), 2, 4.0, 2.0, 3.0, 0.01}},
  };
  for (const Bad& b : bad) EXPECT_FALSE(UsableHandOver(b.h)) << b.what;
  // p(max-t) as read: rounding outside [0, 1] is clamped, so the hand-over is evaluated.
  EXPECT_EQ(ClampedProbability(-1.16801100041863e-15), 0.0);
  EXPECT_EQ(ClampedProbability(-0.1), 0.0);
  EXPECT_EQ(ClampedProbability(1 + 1e-15), 1.0);
  EXPECT_EQ(ClampedProbability(HUGE_VAL), 1.0);
  EXPECT_EQ(ClampedProbability(0.25), 0.25);
  EXPECT_TRUE(std::isnan(ClampedProbability(std::nan(""))));
  Recorder rec;
  for (double delta2 : {-1e6, 1e6}) {
    HandOver h = good;
    h.delta2 = delta2;
    const StepBResult r = EvaluateStepB(h, rec.notices());
    EXPECT_GE(r.p_d2, 0.0);
    EXPECT_LE(r.p_d2, 1.0);
  }
  HandOver large = good;  // df far above 342: Γ((df + 2)/2) is no double
  large.df = 600;
  large.cd1 = 620;
  large.cd2 = 310;
  const StepBResult r = EvaluateStepB(large, rec.notices());
  EXPECT_NEAR(r.p_d1, EvenTail(300, 620.0), 1e-12);
  EXPECT_TRUE(std::isfinite(r.term3));
  EXPECT_GE(r.p_d2, 0.0);
  EXPECT_LE(r.p_d2, 1.0);
}

// term3 = cd2^(df/2) e^-cd2 / Γ(df/2 + 1), the Poisson probability of df/2 at mean cd2, where
// Γ((df + 2)/2) is no double: against the sum ln(cd2/1) + ... + ln(cd2/m) - cd2 (m = df/2), and,
// for m far beyond that, against the direct logarithm in extended precision, which is exact to
// some 1e-6 there.
TEST(EvaluateStepB, Term3OfLargeDf) {
  Recorder rec;
  for (double cd2 : {290.0, 310.0, 355.5}) {
    const HandOver h{0.5, 2, 600.0, cd2, 600.0, 0.01};
    long double log_term3 = -cd2;
    for (int i = 1; i <= 300; ++i) log_term3 += std::log(cd2 / i);
    EXPECT_NEAR(EvaluateStepB(h, rec.notices()).term3 / std::exp(log_term3), 1.0, 1e-13) << cd2;
  }
  const long double m = 1e12L;
  for (double offset : {0.0, 3e6, -5e6}) {
    const double cd2 = 1e12 + offset;
    const HandOver h{0.5, 2, 2 * cd2, cd2, 2e12, 0.01};
    const long double direct = std::exp(m * std::log(static_cast<long double>(cd2)) - std::lgamma(m + 1) - cd2);
    EXPECT_NEAR(EvaluateStepB(h, rec.notices()).term3 / direct, 1.0, 1e-5) << offset;
  }
}

// Where term2 leaves the doubles (df or cd2 above about 1e154) the second-order term is still a
// number: negligible where term3 = cd2^(df/2) e^-cd2 / Γ(df/2 + 1) vanishes (cd2 far from df/2),
// and -delta2 (df + 4)/2 term3 ~ -delta2 sqrt(df / 4π) at cd2 = (df + 4)/2, the mode, where
// term3 ~ 1/sqrt(π df) (Stirling).
TEST(EvaluateStepB, SecondOrderTermOfHugeConstants) {
  Recorder rec;
  struct Case {
    double cd1, cd2, df, delta2;
    int sign;  // of p(d2) - p(d1): 0 none
  } cases[] = {
      {66.0, 33.0, 1e300, 0.0145, 0},
      {66.0, 33.0, 1e160, -0.0145, 0},
      {2e300, 1e300, 2.0, 0.0145, 0},
      {1e160, 5e159 + 2, 1e160, 0.0145, -1},
      {1e160, 5e159 + 2, 1e160, -0.0145, 1},
  };
  for (const Case& c : cases) {
    const HandOver h{0.5, 2, c.cd1, c.cd2, c.df, c.delta2};
    ASSERT_TRUE(UsableHandOver(h));
    const StepBResult r = EvaluateStepB(h, rec.notices());
    SCOPED_TRACE(testing::Message() << "df " << c.df << " cd2 " << c.cd2 << " delta2 " << c.delta2);
    ASSERT_TRUE(std::isfinite(r.p_d1));
    ASSERT_TRUE(std::isfinite(r.p_d2));
    const double want = c.sign == 0 ? r.p_d1 : c.sign < 0 ? 0.0 : 1.0;
    EXPECT_EQ(r.p_d2, want);
  }
}

TEST(ChiCdf, UpperTails) {
  Recorder rec;
  EXPECT_NEAR(chi_cdf(2, 4, rec.notices()), std::exp(-2.0), 1e-15);
  for (double x : {0.5, 3.0, 10.0}) EXPECT_NEAR(chi_cdf(2, x, rec.notices()), std::exp(-x / 2), 1e-15);
  // df = 1: P(χ²₁ > x) = erfc(√(x/2))
  for (double x : {0.2, 1.0, 3.84}) EXPECT_NEAR(chi_cdf(1, x, rec.notices()), std::erfc(std::sqrt(x / 2)), 1e-14);
  // df = 6: e^(−x/2)·(1 + x/2 + (x/2)²/2)
  for (double x : {1.0, 6.0, 20.0}) {
    const double h = x / 2;
    EXPECT_NEAR(chi_cdf(6, x, rec.notices()), std::exp(-h) * (1 + h + h * h / 2), 1e-14);
  }
  EXPECT_EQ(chi_cdf(4, 0, rec.notices()), 1.0);
  EXPECT_TRUE(rec.lines.empty());
}

TEST(ChiCdf, NegativeArgumentsAreReportedAndTheComputationGoesOn) {
  Recorder rec;
  const double p = chi_cdf(3, -1.0, rec.notices());
  EXPECT_EQ(p, 1.0);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "chi_cdf : negative x : -1.00000000000000E+0000");
  EXPECT_EQ(rec.waits, 1);
  rec.lines.clear();
  chi_cdf(-3, 2.0, rec.notices());
  ASSERT_GE(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "chi_cdf : negative a : -3.00000000000000E+0000");
  EXPECT_EQ(rec.waits, 2);
}

}  // namespace
}  // namespace dunmere
