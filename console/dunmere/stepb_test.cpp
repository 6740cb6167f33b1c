/*
 * Checks the reciprocal gamma, the factorial, the lower incomplete gamma and the chi-squared upper
 * tail against closed forms. A Recorder stands in for the console, so each test can also check
 * which notice lines were sent and how many waits for Enter were asked for.
 */
#include "console/dunmere/stepb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace dunmere {
namespace {

// Keeps every notice line and counts the waits. The lambdas capture this, so a Notices it returns
// must not outlive the Recorder.
struct Recorder {
  std::vector<std::string> lines;
  int waits = 0;
  Notices notices() {
    return Notices{[this](const std::string& s) { lines.push_back(s); }, [this] { ++waits; }};
  }
};

// γ(n, x) for an integer shape n: (n−1)!·(1 − e^(−x)·Σ_{k<n} x^k/k!), summed in long double.
double LowerGammaInteger(int n, double x) {
  // term steps through x^k/k! by multiplying by x/k. fact multiplies 2 through n−1, giving (n−1)!.
  // For n = 3: fact = 2 and sum = 1 + x + x²/2.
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
    // The cases with tolerance 0 need exact equality: at 1 and 2, at the pole −2, at 0, and at
    // 200.5, where 1/Γ lies below the smallest double.
    EXPECT_NEAR(RecipGammaDbl(c.x), c.expected, c.tol) << "x = " << c.x;
  }
  EXPECT_EQ(FactorialDbl(0), 1.0);
  EXPECT_EQ(FactorialDbl(1), 1.0);
  // 20! is above 2^53 but is still a double exactly: it holds eighteen factors of 2, and its odd
  // part fits in 53 bits.
  EXPECT_EQ(FactorialDbl(20), 2432902008176640000.0);
}

TEST(Igamma, IntegerShapesMatchTheClosedForm) {
  Recorder rec;
  for (int n : {1, 2, 3, 7, 15}) {
    for (double x : {1e-6, 0.3, 1.0, 4.5, 12.0, 30.0}) {
      const double expected = LowerGammaInteger(n, x);
      // The closed form cancels where γ(n, x) is far below (n−1)!; those pairs prove nothing.
      if (expected < 1e-5 * std::tgamma(n)) continue;
      // The tolerance is relative, 1e-13 of the closed form.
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

TEST(Igamma, ZeroArgumentAndNonConvergence) {
  Recorder rec;
  EXPECT_EQ(Igamma(3.5, 0.0, rec.notices()), 0.0);
  EXPECT_TRUE(rec.lines.empty());
  // 200 terms cannot reach the tolerance at x = 150: the notice, and Γ(a) as the result.
  EXPECT_NEAR(Igamma(2.0, 150.0, rec.notices()), 1.0, 1e-14);
  // Exactly one notice is sent, with a and x in the real format.
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "Igamma not converged(df, x):  2.00000000000000E+0000  1.50000000000000E+0002");
  // This notice asks for no wait, unlike the negative arguments of chi_cdf.
  EXPECT_EQ(rec.waits, 0);
}

TEST(ChiCdf, UpperTails) {
  Recorder rec;
  // With two degrees of freedom the tail is e^(−x/2), so at x = 4 it is e^−2.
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
  // A negative x is reported, and the tail still comes out as 1.
  EXPECT_EQ(p, 1.0);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "chi_cdf : negative x : -1.00000000000000E+0000");
  EXPECT_EQ(rec.waits, 1);
  rec.lines.clear();
  chi_cdf(-3, 2.0, rec.notices());
  // Only the first line is checked, since a negative a may send more notices after it.
  ASSERT_GE(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0], "chi_cdf : negative a : -3.00000000000000E+0000");
  EXPECT_EQ(rec.waits, 2);
}

}  // namespace
}  // namespace dunmere
