#include "console/common/lattice/tilt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace console::lattice {
namespace {

using Vector = std::vector<long double>;

// ln(1 + e^x) without overflow or cancellation.
long double Softplus(long double x) { return std::max(x, 0.0L) + std::log1p(std::exp(-std::fabs(x))); }

struct RowMoments {
  long double mean, variance;  // E[y], Var[y] at eta
};

RowMoments Moments(bool binomial, long double eta, long double n) {
  if (!binomial) {
    const long double m = std::exp(eta);
    return {m, m};
  }
  const long double e = std::exp(-std::fabs(eta));
  const long double near = 1.0L / (1.0L + e), far = e / (1.0L + e);  // the likelier and the less likely outcome
  return {n * (eta >= 0 ? near : far), n * near * far};
}

// A(eta + d) - A(eta) of one row, accurate when d is small (the line search compares such
// differences, which would drown in the rounding of the whole log-likelihood near the optimum).
long double NormaliserChange(bool binomial, long double eta, long double d, long double n) {
  if (!binomial) return std::exp(eta) * std::expm1(d);
  if (std::fabs(d) < 1.0L) {
    const long double p = eta >= 0 ? 1.0L / (1.0L + std::exp(-eta)) : std::exp(eta) / (1.0L + std::exp(eta));
    return n * std::log1p(p * std::expm1(d));
  }
  return n * (Softplus(eta + d) - Softplus(eta));
}

long double Dot(const Vector& a, const Vector& b) {
  long double s = 0;
  for (std::size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

// An orthonormal basis of the span of the covariates (rows k = 0..K-1). Constant covariates come
// first, so that the others are centred before anything else: positions near 2^31 lie almost along
// the constant, and only their differences from the mean carry the trend. Each covariate is scaled
// by its largest magnitude, then made orthogonal to the basis so far by two passes of Gram-Schmidt;
// a covariate whose remainder is within rounding of its own size adds no direction and is dropped.
std::vector<Vector> OrthonormalBasis(std::vector<Vector> covariates) {
  std::stable_partition(covariates.begin(), covariates.end(), [](const Vector& c) {
    return !c.empty() && std::all_of(c.begin(), c.end(), [&](long double v) { return v == c.front(); });
  });
  constexpr long double kDependent = 1e-12L;
  std::vector<Vector> basis;
  for (const Vector& column : covariates) {
    long double scale = 0;
    for (long double v : column) scale = std::max(scale, std::fabs(v));
    if (!(scale > 0) || !std::isfinite(scale)) continue;
    Vector q(column.size());
    for (std::size_t k = 0; k < q.size(); ++k) q[k] = column[k] / scale;
    const long double before = std::sqrt(Dot(q, q));
    for (int pass = 0; pass < 2; ++pass)
      for (const Vector& b : basis) {
        const long double c = Dot(q, b);
        for (std::size_t k = 0; k < q.size(); ++k) q[k] -= c * b[k];
      }
    const long double after = std::sqrt(Dot(q, q));
    if (!(after > kDependent * before)) continue;
    for (long double& v : q) v /= after;
    basis.push_back(std::move(q));
  }
  return basis;
}

// Solves (H + ridge I) x = g by Cholesky for a small symmetric positive semidefinite H (row-major
// m x m). A ridge far below H's scale keeps the factor defined when H is nearly singular (rows whose
// weights vanish near the cap); it changes the steps, never the fixed point.
bool SolveRidged(Vector H, const Vector& g, Vector& x) {
  const std::size_t m = g.size();
  long double trace = 0;
  for (std::size_t i = 0; i < m; ++i) trace += H[i * m + i];
  if (!(trace > 0)) return false;
  for (std::size_t i = 0; i < m; ++i) H[i * m + i] += 1e-14L * trace / static_cast<long double>(m);
  for (std::size_t j = 0; j < m; ++j) {
    long double d = H[j * m + j];
    for (std::size_t p = 0; p < j; ++p) d -= H[j * m + p] * H[j * m + p];
    if (!(d > 0)) return false;
    H[j * m + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < m; ++i) {
      long double s = H[i * m + j];
      for (std::size_t p = 0; p < j; ++p) s -= H[i * m + p] * H[j * m + p];
      H[i * m + j] = s / H[j * m + j];
    }
  }
  x = g;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t p = 0; p < i; ++p) x[i] -= H[i * m + p] * x[p];
    x[i] /= H[i * m + i];
  }
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t p = i + 1; p < m; ++p) x[i] -= H[p * m + i] * x[p];
    x[i] /= H[i * m + i];
  }
  return true;
}

// The starting point: the constant fitted to the pooled rate, projected onto the span (it is that
// constant when the constant is in the span), kept well inside the cap.
Vector StartingPoint(bool binomial, const std::vector<Vector>& basis, const Vector& y, const Vector& n) {
  const std::size_t K = y.size();
  long double total = 0, trials = 0;
  for (std::size_t k = 0; k < K; ++k) {
    total += y[k];
    trials += binomial ? n[k] : 1.0L;
  }
  const long double c = binomial ? std::log((total + 0.5L) / (trials - total + 0.5L))
                                 : std::log((total + 0.5L) / std::max(trials, 1.0L));
  Vector eta(K, 0.0L);
  for (const Vector& q : basis) {
    long double coefficient = 0;
    for (long double v : q) coefficient += c * v;
    for (std::size_t k = 0; k < K; ++k) eta[k] += coefficient * q[k];
  }
  long double largest = 0;
  for (long double e : eta) largest = std::max(largest, std::fabs(e));
  const long double limit = kNaturalParameterCap / 2;
  if (largest > limit)
    for (long double& e : eta) e *= limit / largest;
  return eta;
}

// The largest t <= 1 with |eta + t step| <= cap in every row.
long double StepWithinCap(const Vector& eta, const Vector& step) {
  long double t = 1.0L;
  for (std::size_t k = 0; k < eta.size(); ++k) {
    if (step[k] > 0) t = std::min(t, (kNaturalParameterCap - eta[k]) / step[k]);
    if (step[k] < 0) t = std::min(t, (-kNaturalParameterCap - eta[k]) / step[k]);
  }
  return std::max(t, 0.0L);
}

// The log-likelihood's change from eta to eta + t step, summed from the rows' changes (the
// difference of two sums would drown in their rounding near the optimum).
long double LikelihoodChange(bool binomial, const Vector& eta, const Vector& step, long double t, const Vector& y,
                             const Vector& n) {
  long double change = 0;
  for (std::size_t k = 0; k < eta.size(); ++k) {
    const long double d = t * step[k];
    if (d != 0) change += y[k] * d - NormaliserChange(binomial, eta[k], d, binomial ? n[k] : 0.0L);
  }
  return change;
}

}  // namespace

long double LogNormaliser(bool binomial, long double eta, long double n) {
  return binomial ? n * Softplus(eta) : std::exp(eta);
}

// Damped Newton on the concave log-likelihood sum_k y_k eta_k - A(eta_k) in the coordinates of the
// orthonormal basis, from the pooled rate: each step solves the Newton system, is shortened to stay
// inside the cap, and is halved until the log-likelihood rises by a fraction of the predicted
// amount. It ends when a step no longer moves eta beyond rounding (the estimate), or when the cap
// or rounding stops the ascent, or after a bounded number of steps. Where no estimate exists the
// iterates run off towards the boundary and the cap ends them; a linear eta reaches the cap first
// at the rows farthest from where the data separate.
std::vector<long double> FitNaturalParameters(bool binomial, const std::vector<std::vector<long double>>& covariates,
                                              const std::vector<long double>& y, const std::vector<long double>& n) {
  const std::size_t K = y.size();
  for (const Vector& column : covariates)
    if (column.size() != K) throw std::invalid_argument("FitNaturalParameters: a covariate has the wrong length");
  if (binomial && n.size() != K) throw std::invalid_argument("FitNaturalParameters: trials have the wrong length");
  const std::vector<Vector> basis = OrthonormalBasis(covariates);
  const std::size_t m = basis.size();
  if (m == 0) return Vector(K, 0.0L);
  Vector eta = StartingPoint(binomial, basis, y, n), step(K), gradient(m), hessian(m * m), direction(m);
  constexpr int kMaxSteps = 200, kMaxHalvings = 60;
  for (int iteration = 0; iteration < kMaxSteps; ++iteration) {
    std::fill(gradient.begin(), gradient.end(), 0.0L);
    std::fill(hessian.begin(), hessian.end(), 0.0L);
    for (std::size_t k = 0; k < K; ++k) {
      const RowMoments r = Moments(binomial, eta[k], binomial ? n[k] : 0.0L);
      for (std::size_t i = 0; i < m; ++i) {
        gradient[i] += basis[i][k] * (y[k] - r.mean);
        for (std::size_t j = 0; j <= i; ++j) hessian[i * m + j] += basis[i][k] * basis[j][k] * r.variance;
      }
    }
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < i; ++j) hessian[j * m + i] = hessian[i * m + j];
    if (!SolveRidged(hessian, gradient, direction)) break;
    const long double slope = Dot(gradient, direction);
    if (!(slope > 0)) break;
    long double largest = 1;
    for (std::size_t k = 0; k < K; ++k) {
      step[k] = 0;
      for (std::size_t i = 0; i < m; ++i) step[k] += basis[i][k] * direction[i];
      largest = std::max(largest, std::fabs(eta[k]));
    }
    long double t = StepWithinCap(eta, step);  // 0 where a row at the cap would be pushed beyond it
    int halvings = 0;
    while (halvings < kMaxHalvings && LikelihoodChange(binomial, eta, step, t, y, n) < 1e-4L * t * slope) {
      t /= 2;
      ++halvings;
    }
    if (halvings == kMaxHalvings || t == 0) break;
    long double moved = 0;
    for (std::size_t k = 0; k < K; ++k) {
      eta[k] = std::clamp(eta[k] + t * step[k], -kNaturalParameterCap, kNaturalParameterCap);
      moved = std::max(moved, std::fabs(t * step[k]));
    }
    if (moved <= 1e-14L * largest) break;  // converged, or held at the cap
  }
  return eta;
}

}  // namespace console::lattice
