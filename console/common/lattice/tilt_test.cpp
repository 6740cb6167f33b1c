// The tilt fit against maximum-likelihood estimates computed independently (tilt_oracle.inc, from
// tools/oracles/lattice_tilt.py), the score equations at its result, the span (not the listing) of
// the covariates, and bounded iterates where no estimate exists.
#include "console/common/lattice/tilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace console::lattice {
namespace {

using Vector = std::vector<long double>;

struct OracleCase {
  std::string name;
  bool binomial;
  int P;  // 0: covariates (1, x); else (1, x, u) with u_k = x_{P+1} - x_k for rows k <= P
  Vector x, y, n, eta;
};

const std::vector<OracleCase>& OracleCases() {
  static const std::vector<OracleCase> cases{
#include "console/common/lattice/tilt_oracle.inc"
  };
  return cases;
}

std::vector<Vector> Covariates(const Vector& x, int P) {
  std::vector<Vector> c{Vector(x.size(), 1.0L), x};
  if (P > 0) {
    Vector u(x.size(), 0.0L);
    for (int k = 0; k < P; ++k) u[k] = x[P] - x[k];
    c.push_back(u);
  }
  return c;
}

long double Mean(bool binomial, long double eta, long double n) {
  return binomial ? n / (1.0L + std::exp(-eta)) : std::exp(eta);
}

TEST(TiltFit, MatchesTheIndependentEstimates) {
  for (const OracleCase& c : OracleCases()) {
    SCOPED_TRACE(c.name);
    const Vector eta = FitNaturalParameters(c.binomial, Covariates(c.x, c.P), c.y, c.n);
    ASSERT_EQ(eta.size(), c.eta.size());
    for (std::size_t k = 0; k < eta.size(); ++k)
      EXPECT_NEAR(static_cast<double>(eta[k]), static_cast<double>(c.eta[k]), 1e-13 * (1 + std::fabs(c.eta[k])))
          << "row " << k;
  }
}

// At the fit the expected statistics equal the observed ones, for each covariate.
TEST(TiltFit, SolvesTheScoreEquations) {
  for (const OracleCase& c : OracleCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Vector> cov = Covariates(c.x, c.P);
    const Vector eta = FitNaturalParameters(c.binomial, cov, c.y, c.n);
    for (const Vector& column : cov) {
      long double score = 0, size = 0;
      for (std::size_t k = 0; k < eta.size(); ++k) {
        score += column[k] * (c.y[k] - Mean(c.binomial, eta[k], c.binomial ? c.n[k] : 0));
        size += std::fabs(column[k]) * (c.y[k] + 1);
      }
      EXPECT_LE(std::fabs(static_cast<double>(score)), 1e-14 * static_cast<double>(size));
    }
  }
}

// Only the span counts: the covariates rescaled, reordered, repeated as combinations, or joined by
// constant and zero ones give the same fit.
TEST(TiltFit, DependsOnTheSpanOnly) {
  for (const OracleCase& c : OracleCases()) {
    if (c.P != 0) continue;
    SCOPED_TRACE(c.name);
    const Vector& x = c.x;
    const std::size_t K = x.size();
    Vector scaled(K), combination(K), constant(K, -2.5L), zero(K, 0.0L);
    for (std::size_t k = 0; k < K; ++k) {
      scaled[k] = 1e-6L * x[k];
      combination[k] = 3 * x[k] - 7;
    }
    for (const std::vector<Vector>& cov : {std::vector<Vector>{scaled, constant}, std::vector<Vector>{zero, x, combination, constant},
                                           std::vector<Vector>{constant, scaled, combination}}) {
      const Vector eta = FitNaturalParameters(c.binomial, cov, c.y, c.n);
      ASSERT_EQ(eta.size(), K);
      for (std::size_t k = 0; k < K; ++k)
        EXPECT_NEAR(static_cast<double>(eta[k]), static_cast<double>(c.eta[k]), 1e-12 * (1 + std::fabs(c.eta[k])));
    }
  }
}

// Where the observed statistics lie on the boundary of their range no estimate exists: the fit is
// finite, runs towards the boundary up to the cap, and its means lie much nearer the data (the limit of the fitted
// means) than the pooled rate does.
TEST(TiltFit, StopsAtTheCapWhereNoEstimateExists) {
  struct Boundary {
    const char* name;
    bool binomial;
    Vector x, y, n;
  };
  const Vector x{1, 2, 3, 4, 5, 6};
  const std::vector<Boundary> cases{
      {"binomial: every success in the last row", true, x, {0, 0, 0, 0, 0, 5}, Vector(6, 5.0L)},
      {"binomial: every trial a success", true, x, Vector(6, 5.0L), Vector(6, 5.0L)},
      {"binomial: no success", true, x, Vector(6, 0.0L), Vector(6, 5.0L)},
      {"binomial: successes below, failures above", true, x, {5, 5, 5, 0, 0, 0}, Vector(6, 5.0L)},
      {"Poisson: every count zero", false, x, Vector(6, 0.0L), {}},
      {"Poisson: every count in the first row", false, x, {40, 0, 0, 0, 0, 0}, {}},
      {"Poisson: every count in the last row, far apart", false, {0, 1e9, 2e9, 2147483647}, {0, 0, 0, 17}, {}},
  };
  for (const Boundary& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector eta = FitNaturalParameters(c.binomial, Covariates(c.x, 0), c.y, c.n);
    ASSERT_EQ(eta.size(), c.y.size());
    long double total = 0, trials = 0, largest = 0, off = 0, pooled_off = 0;
    for (std::size_t k = 0; k < eta.size(); ++k) {
      total += c.y[k];
      trials += c.binomial ? c.n[k] : 1;
    }
    for (std::size_t k = 0; k < eta.size(); ++k) {
      ASSERT_TRUE(std::isfinite(eta[k]));
      largest = std::max(largest, std::fabs(eta[k]));
      off += std::fabs(Mean(c.binomial, eta[k], c.binomial ? c.n[k] : 0) - c.y[k]);
      pooled_off += std::fabs(total / trials * (c.binomial ? c.n[k] : 1) - c.y[k]);
    }
    EXPECT_LE(largest, kNaturalParameterCap);
    EXPECT_GE(largest, 20.0L);  // towards the boundary, to the cap or until the means round to the data
    EXPECT_LE(off, 0.05L * pooled_off + 1e-15L);
  }
}

TEST(TiltFit, HandlesEmptyModels) {
  EXPECT_EQ(FitNaturalParameters(false, {}, {1, 2, 3}, {}), Vector(3, 0.0L));
  EXPECT_EQ(FitNaturalParameters(true, {Vector(3, 0.0L)}, {1, 2, 3}, {4, 4, 4}), Vector(3, 0.0L));
  EXPECT_TRUE(FitNaturalParameters(true, {}, {}, {}).empty());
  EXPECT_THROW(FitNaturalParameters(true, {Vector(2, 1.0L)}, {1, 2, 3}, {4, 4, 4}), std::invalid_argument);
}

TEST(TiltFit, LogNormaliser) {
  struct Row {
    bool binomial;
    long double eta, n, expected;
  };
  const std::vector<Row> rows{
      {true, 0, 50, 50 * std::log(2.0L)},
      {true, 2, 3, 3 * std::log1p(std::exp(2.0L))},
      {true, -3, 7, 7 * std::log1p(std::exp(-3.0L))},
      {true, 20000, 2, 40000},                        // e^eta overflows: n eta
      {true, -20000, 2, 2 * std::exp(-20000.0L)},     // tiny, not zero
      {false, 0, 99, 1},
      {false, 1.5L, 0, std::exp(1.5L)},
      {false, -40, 0, std::exp(-40.0L)},
  };
  for (const Row& r : rows) {
    const long double got = LogNormaliser(r.binomial, r.eta, r.n);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_LE(std::fabs(got - r.expected), 1e-17L * std::fabs(r.expected)) << r.binomial << " " << static_cast<double>(r.eta);
  }
}

}  // namespace
}  // namespace console::lattice
