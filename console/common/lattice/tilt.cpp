#include "console/common/lattice/tilt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace console::lattice {

long double LogNormaliser(bool binomial, long double eta, long double n) {
  if (!binomial) return std::exp(eta);
  // n ln(1 + e^eta) = n (max(eta, 0) + ln(1 + e^-|eta|))
  return n * (std::max(eta, 0.0L) + std::log1p(std::exp(-std::fabs(eta))));
}

namespace {

// Mean and variance of one row at natural parameter eta.
void RowMoments(bool binomial, long double eta, long double n, long double& mean, long double& var) {
  if (!binomial) {
    mean = var = std::exp(eta);
    return;
  }
  const long double p = 1 / (1 + std::exp(-eta));
  mean = n * p;
  var = n * p * (1 - p);
}

// Solves A z = r (m x m, row-major, symmetric positive semi-definite) by Gaussian elimination
// with a small ridge; collinear directions get 0.
std::vector<long double> Solve(std::vector<long double> A, std::vector<long double> r, std::size_t m) {
  long double scale = 0;
  for (std::size_t i = 0; i < m; ++i) scale = std::max(scale, std::fabs(A[i * m + i]));
  for (std::size_t i = 0; i < m; ++i) A[i * m + i] += 1e-15L * scale + 1e-300L;
  for (std::size_t c = 0; c < m; ++c) {
    const long double piv = A[c * m + c];
    if (!(std::fabs(piv) > 1e-13L * scale)) {
      for (std::size_t j = 0; j < m; ++j) A[c * m + j] = A[j * m + c] = 0;
      A[c * m + c] = 1;
      r[c] = 0;
      continue;
    }
    for (std::size_t i = c + 1; i < m; ++i) {
      const long double f = A[i * m + c] / piv;
      for (std::size_t j = c; j < m; ++j) A[i * m + j] -= f * A[c * m + j];
      r[i] -= f * r[c];
    }
  }
  std::vector<long double> z(m, 0);
  for (std::size_t c = m; c-- > 0;) {
    long double v = r[c];
    for (std::size_t j = c + 1; j < m; ++j) v -= A[c * m + j] * z[j];
    z[c] = v / A[c * m + c];
  }
  return z;
}

}  // namespace

std::vector<long double> FitNaturalParameters(bool binomial, const std::vector<std::vector<long double>>& covariates,
                                              const std::vector<long double>& y, const std::vector<long double>& n) {
  const std::size_t K = y.size(), m = covariates.size();
  // Covariates centred and scaled for the Newton steps; eta is formed from them.
  std::vector<std::vector<long double>> c = covariates;
  for (auto& v : c) {
    long double lo = v.empty() ? 0 : *std::min_element(v.begin(), v.end());
    long double hi = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    const long double mid = (lo + hi) / 2, half = (hi - lo) / 2;
    for (auto& e : v) e = half > 0 ? (e - mid) / half : e;
  }
  std::vector<long double> beta(m, 0), eta(K, 0);
  auto form = [&](const std::vector<long double>& b) {
    std::vector<long double> e(K, 0);
    for (std::size_t k = 0; k < K; ++k) {
      long double v = 0;
      for (std::size_t j = 0; j < m; ++j) v += b[j] * c[j][k];
      e[k] = std::clamp(v, -kNaturalParameterCap, kNaturalParameterCap);
    }
    return e;
  };
  auto loglik = [&](const std::vector<long double>& e) {
    long double l = 0;
    for (std::size_t k = 0; k < K; ++k) l += y[k] * e[k] - LogNormaliser(binomial, e[k], binomial ? n[k] : 0);
    return l;
  };
  eta = form(beta);
  long double ll = loglik(eta);
  for (int it = 0; it < 200; ++it) {
    std::vector<long double> g(m, 0), H(m * m, 0);
    for (std::size_t k = 0; k < K; ++k) {
      long double mu, var;
      RowMoments(binomial, eta[k], binomial ? n[k] : 0, mu, var);
      for (std::size_t i = 0; i < m; ++i) {
        g[i] += c[i][k] * (y[k] - mu);
        for (std::size_t j = 0; j < m; ++j) H[i * m + j] += c[i][k] * c[j][k] * var;
      }
    }
    const std::vector<long double> step = Solve(H, g, m);
    long double t = 1;
    bool moved = false;
    for (int half = 0; half < 60; ++half, t /= 2) {
      std::vector<long double> b = beta;
      for (std::size_t j = 0; j < m; ++j) b[j] += t * step[j];
      const std::vector<long double> e = form(b);
      const long double l = loglik(e);
      if (l > ll) {
        moved = l - ll > 1e-15L * (1 + std::fabs(ll));
        beta = b;
        eta = e;
        ll = l;
        break;
      }
    }
    if (!moved) break;
  }
  return eta;
}

}  // namespace console::lattice
