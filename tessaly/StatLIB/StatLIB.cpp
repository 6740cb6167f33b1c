// Normal and chi-squared upper tails, log-gamma, and the largest-root probabilities of a Wishart
// matrix. Every expression is evaluated in the order written, each operation rounded to double.
#include "tessaly/StatLIB/StatLIB.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/fatal.h"
#include "platform/lapack.h"
#include "tessaly/MatrixLib/MatrixLib.h"

namespace STATLIB {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A double to an integer power by repeated squaring; a negative exponent takes the reciprocal
// of the positive power.
double PowInt(double base, int exponent) {
  std::int64_t e = exponent;
  const bool negative = e < 0;
  if (negative) e = -e;
  double result = 1.0;
  double square = base;
  while (e > 0) {
    if (e & 1) result = result * square;
    e >>= 1;
    if (e > 0) square = square * square;
  }
  return negative ? 1.0 / result : result;
}

// X2Q(N, X) for a 64-bit count: a tail with more degrees of freedom than a 32-bit count holds
// is bounded by 1 only.
double ChiSquaredTailOrOne(std::int64_t n, double x) {
  if (n > INT_MAX) return 1.0;
  const int ni = static_cast<int>(n);
  double q = 0.0, d = 0.0;
  X2Q(ni, x, q, d);
  return q;
}

// Keeps P inside [lower, upper]; a NaN P stays NaN.
void ClampInto(double lower, double upper, double& P) {
  if (P < lower) P = lower;
  if (P > upper) P = upper;
}

}  // namespace

void NQ(const double& Z, double& Q) {
  const double x = std::fabs(Z);
  const double phi = std::exp(-x * x / 2.0) * 0.3989422804014327;
  Q = 0.0;
  double s = 28.0;
  if (x > 3.0) {
    for (int i = 0; i < 28; ++i) {
      Q = s / (x + Q);
      s = s - 1.0;
    }
    Q = phi / (x + Q);
  } else {
    const double x2 = x * x;
    double sigma = -1.0;
    for (int i = 0; i < 28; ++i) {
      Q = s * x2 / (2.0 * s + 1.0 + sigma * Q);
      sigma = -sigma;
      s = s - 1.0;
    }
    Q = 0.5 - phi * x / (1.0 - Q);
  }
  if (Z < 0.0) Q = 1.0 - Q;
}

void NQX(const double& Z, double& Q) {
  constexpr double d1 = 0.049867347, d2 = 0.0211410061, d3 = 0.0032776263, d4 = 3.80036e-5,
                   d5 = 4.88906e-5, d6 = 5.383e-6;
  const double x = std::fabs(Z);
  const double t = (((((d6 * x + d5) * x + d4) * x + d3) * x + d2) * x + d1) * x + 1.0;
  Q = 0.5 * PowInt(t, -16);
  if (Z < 0.0) Q = 1.0 - Q;
}

void X2Q(const int& N, const double& X, double& Q, double& D) {
  if (X <= 0.0) {
    Q = 1.0;
    D = 0.0;
    return;
  }
  double t;
  std::int64_t k0;
  if (N % 2 > 0) {
    NQ(std::sqrt(X), Q);
    Q = 2.0 * Q;
    t = -0.5 * (std::log(X) + X + 0.4515827052894549);
    k0 = 1;
  } else {
    Q = std::exp(-X / 2.0);
    t = -X / 2.0;
    k0 = 2;
  }
  const std::int64_t last = static_cast<std::int64_t>(N) - 2;
  for (std::int64_t k = k0; k <= last; k += 2) {
    t = t + std::log(X / static_cast<double>(k));
    if (t > -50.0) Q = Q + std::exp(t);
  }
  D = 0.5 * std::exp(t);
}

namespace {
void WilsonHilferty(double nu, double X, double& Q) {
  const double h = 2.0 / (9.0 * nu);
  const double c = std::cbrt(X / nu);
  const double z = (c - (1.0 - h)) / std::sqrt(h);
  NQX(z, Q);
}
}  // namespace

void X2QX(const int& N, const double& X, double& Q) {
  if (N <= 0) {
    Q = 0.0;
    return;
  }
  if (X <= 0.0) {
    Q = 1.0;
    return;
  }
  WilsonHilferty(static_cast<double>(N), X, Q);
}

void X2Q2X(const double& F, const double& X, double& Q) {
  if (F <= 0.0) {
    Q = 0.0;
    return;
  }
  if (X <= 0.0) {
    Q = 1.0;
    return;
  }
  WilsonHilferty(F, X, Q);
}

double DLGAMM(const double& X) {
  constexpr double c1 = 0.0833333333333169, c2 = 0.00277777775657725, c3 = 0.0007936431104845,
                   c4 = 0.00059409561052, c5 = 0.000766345188;
  const bool direct = X >= 8.0;
  const double z = direct ? X : X + 8.0;
  const double w = 1.0 / (z * z);
  const double r = ((z - 0.5) * std::log(z) - z + 0.918938533204673) +
                   (((((c5 * w - c4) * w + c3) * w - c2) * w + c1) / z);
  if (direct) return r;
  const double y = z - 1.0;
  double p = y;
  for (int i = 1; i <= 7; ++i) p = p * (y - static_cast<double>(i));
  return r - std::log(p);
}

void WISHLEQX(const int& M, const int& N, const double& X, double& P) {
  P = 0.0;
  const int mi = M > N ? M : N;
  const int ni = M > N ? N : M;
  // Both sizes at least 1 (the larger is then at least 1 too); M = N = 1 is the chi-squared
  // tail with one degree of freedom, which the series gives.
  if (ni < 1) return;
  const std::int64_t first = static_cast<std::int64_t>(mi) + ni - 1;
  if (first > INT_MAX) {
    P = kNaN;  // beyond the degrees of freedom the chi-squared series can count
    return;
  }
  const double m = mi, n = ni;
  const double a = DLGAMM(m) + 0.5723649429247 + DLGAMM(n) - DLGAMM(m / 2.0) - DLGAMM(n / 2.0);
  int f = static_cast<int>(first);
  for (int k = 0; k < ni; ++k) {
    const double kd = k;
    const double b = a + DLGAMM((m + n - 1.0) * 0.5 - kd) - DLGAMM(m - kd) - DLGAMM(n - kd) -
                     DLGAMM(kd + 1.0);
    double q = 0.0, d = 0.0;
    X2Q(f, X, q, d);
    P = P + std::exp(b) * q * std::pow(-0.5, kd);
    f = f - 2;
  }
  if (P < 0.0) P = 2.225074e-308;
  // The largest root is at least the first diagonal element (chi-squared with max(M, N)
  // degrees of freedom) and at most the trace (chi-squared with min(M, N)·max(M, N)).
  ClampInto(ChiSquaredTailOrOne(mi, X),
            ChiSquaredTailOrOne(static_cast<std::int64_t>(ni) * mi, X), P);
}

void WISH2LEQX(const int& NR, const int& NC, const platform::MatrixView<double>& DAT, const int& NREF,
               const double& X, double& P) {
  P = 0.0;
  const int ext = NC > 0 ? NC : 0;
  platform::Vector<double> C, CC, ER, EI;
  platform::Matrix<double> HCC, G, ZR, ZI;
  try {
    C.assign(ext);
    CC.assign(ext);
    HCC.assign(ext - 1, ext);
    G.assign(ext, ext);
    ER.assign(ext, kNaN);
    EI.assign(ext);
    ZR.assign(ext, ext);
    ZI.assign(ext, ext);
  } catch (const std::bad_alloc&) {
    platform::FatalError("insufficient virtual memory");
  } catch (const std::length_error&) {
    platform::FatalError("insufficient virtual memory");
  }

  for (int j = 1; j <= NC; ++j) {
    C(j) = 0.0;
    for (int i = 1; i <= NR; ++i) C(j) = C(j) + DAT(i, j);
  }
  double T = 0.0;
  for (int j = 1; j <= NC; ++j) {
    T = T + C(j);
    CC(j) = T;
  }
  for (int k = 1; k <= NC - 1; ++k) {
    const double w = 1.0 / std::sqrt(1.0 / CC(k) + 1.0 / (T - CC(k)));
    for (int j = 1; j <= k; ++j) HCC(k, j) = w * std::sqrt(C(j)) / CC(k);
    for (int j = k + 1; j <= NC; ++j) HCC(k, j) = -w * std::sqrt(C(j)) / (T - CC(k));
  }

  // G = HCC'·HCC. NC < 2 is an argument error of DGEMM (leading dimension 0 or negative sizes),
  // which the BLAS library reports.
  const int k = NC - 1;
  const int lda = NC - 1;
  const int ldc = NC;
  const double one = 1.0, zero = 0.0;
  dgemm_("T", "N", &NC, &NC, &k, &one, HCC.data(), &lda, HCC.data(), &lda, &zero, G.data(), &ldc,
         1, 1);
  // A BLAS whose error handler returns after its message has left G unset: end here all the same.
  if (NC < 2) platform::FatalError("argument error in the contrast product");

  // A zero first or last column total (0/0 in a contrast) or a negative total leaves values that
  // are not numbers: no probability can be formed.
  for (int j = 1; j <= NC; ++j)
    for (int i = 1; i <= NC; ++i)
      if (!std::isfinite(G(i, j))) {
        P = kNaN;
        return;
      }

  int ierr = 0;
  MATRIXLIB::EIGEN(NC, G.view(), ER, EI, ZR.view(), ZI.view(), ierr);
  if (ierr != 0) {
    P = kNaN;  // not every eigenvalue was found
    return;
  }
  for (int j = 1; j <= NC; ++j)
    if (!std::isfinite(ER(j))) {
      P = kNaN;
      return;
    }

  // Descending order by straight insertion; equal values keep their order.
  for (int j = 2; j <= NC; ++j) {
    if (ER(j) > ER(j - 1)) {
      const double v = ER(j);
      int i = j;
      while (i > 1 && ER(i - 1) < v) {
        ER(i) = ER(i - 1);
        i = i - 1;
      }
      ER(i) = v;
    }
  }

  // Fewer than one degree of freedom: there is no Wishart matrix to test against.
  if (NREF < 2) {
    P = kNaN;
    return;
  }
  const int nui = NREF - 1;
  const int p = NC - 1;
  const double nu = nui;
  const double l1 = ER(1);

  double M1, V;
  if (nui == 1) {
    // One degree of freedom: the single root is the sum of l_j times independent one-degree
    // chi-squares. Its mean is the sum of l_j, its variance twice the sum of l_j².
    double s = 0.0, s2 = 0.0;
    for (int j = 1; j <= p; ++j) {
      s = s + ER(j);
      s2 = s2 + ER(j) * ER(j);
    }
    M1 = s;
    V = 2.0 * s2;
  } else {
    double S1 = 0.0, S2 = 0.0, S3 = 0.0, S4 = 0.0;
    for (int j = 2; j <= p; ++j) {
      const double t = l1 * ER(j) / (l1 - ER(j));
      S1 = S1 + t;
      S3 = S3 + t * t;
    }
    for (int i = 2; i <= p; ++i)
      for (int j = i + 1; j <= p; ++j) {
        const double den = (l1 - ER(i)) * (l1 - ER(j));
        S2 = S2 + l1 * ER(i) * ER(j) / den;
        S4 = S4 + l1 * l1 * ER(i) * ER(j) / den;
      }
    M1 = (nu * l1 + S1 * (1.0 - 2.0 / nu)) + S2 * (2.0 / nu);
    const double f3 = (0.0 - 2.0 * nu * nu * nu + 32.0 * nu + 144.0) / (nu * nu * nu);
    const double f4 = 2.0 * (nu * nu + 6.0 * nu - 4.0) / (nu * nu);
    V = (2.0 * nu * (l1 * l1) + S3 * f3) + S4 * f4;
  }

  const double g = V / (M1 + M1);
  const double f = M1 / g;
  const double xl = X / l1;
  const bool matched = std::isfinite(M1) && std::isfinite(V) && M1 > 0.0 && V > 0.0 &&
                       std::isfinite(g) && g > 0.0 && std::isfinite(f) && f > 0.0;
  if (matched) {
    X2Q2X(f, X / g, P);
  } else {
    // The identity-covariance tail at X/l1 bounds the tail from above.
    WISHLEQX(nui, p, xl, P);
  }
  // The same exact bounds as for identity covariance, scaled by the largest eigenvalue.
  ClampInto(ChiSquaredTailOrOne(nui, xl), ChiSquaredTailOrOne(static_cast<std::int64_t>(p) * nui, xl),
            P);
}

}  // namespace STATLIB
