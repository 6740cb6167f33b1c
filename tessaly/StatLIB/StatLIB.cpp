// Normal and chi-squared upper tails, log-gamma, and the largest-root probabilities of a Wishart
// matrix. Every expression is evaluated in the order written, each operation rounded to double.
#include "tessaly/StatLIB/StatLIB.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <quadmath.h>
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

namespace {

constexpr double kUnit = 0x1p-53;  // unit roundoff of double: bound on a basic operation's error
constexpr double kUlp = 0x1p-52;   // one unit in the last place: bound on exp's and log's error
// Largest relative error of the double sum that is accepted as it is; beyond it the series is
// summed again in quadruple precision.
constexpr double kSeriesTolerance = 1e-9;

// Bound on the absolute error of DLGAMM(x) at the half-integers x >= 0.5 where the series uses it.
// At or above 8 the error is the rounding of the three operations of size x·ln x in the Stirling
// form (the adjusted coefficients are good to about 2e-15): measured at most 2.91·u·x·(ln x + 1)
// over every half-integer up to 10^6. Below 8 the shift product adds its logarithm: measured
// at most 44 u. Both bounds keep a margin over those measurements.
double LogGammaError(double x) {
  if (x < 8.0) return 128.0 * kUnit;
  return 4.0 * kUnit * x * (std::log(x) + 1.0) + 4e-15;
}

// Bound on the relative error of NQ(x), x >= 0 (the underflow of the density is bounded apart):
// the fraction of length 28 converges slowest just around x = 3; above 4 the error is that of
// the argument -x·x/2 of the exponential. Margins of about ten over the errors measured against
// a 113-bit complementary error function on a grid of step 1e-4.
double NormalTailError(double x) {
  if (x < 2.0) return 2e-13;
  if (x < 3.25) return 3e-11;
  if (x < 3.5) return 5e-12;
  if (x < 4.0) return 1e-12;
  return 8.0 * kUnit * (x * x + 8.0);
}

// Bound on the absolute error of X2Q(f, x) = q, f >= 1. It follows X2Q's own recurrence of the
// log-terms t: each step adds the error of x/k, of its logarithm and of the addition; each
// exp(t) adds its own, the sum of the positive terms one rounding per term, every dropped term
// (log-term <= -50) is below e^-50, and an odd f carries the error of NQ.
double ChiSquaredTailError(int f, double x, double q) {
  if (!(x > 0.0)) return 0.0;  // q = 1 exactly
  double t, dt;
  std::int64_t k0;
  if (f % 2 > 0) {
    const double lx = std::log(x);
    t = -0.5 * (lx + x + 0.4515827052894549);
    dt = kUlp * std::fabs(lx) + kUnit * (std::fabs(lx + x) + 2.0 * std::fabs(t) + 1.0);
    k0 = 1;
  } else {
    t = -x / 2.0;
    dt = 0.0;
    k0 = 2;
  }
  double terms = 1.0, dropped = 0.0;
  for (std::int64_t k = k0; k <= static_cast<std::int64_t>(f) - 2; k += 2) {
    const double l = std::log(x / static_cast<double>(k));
    t = t + l;
    dt = dt + kUlp * std::fabs(l) + kUlp + kUnit * std::fabs(t);
    terms = terms + 1.0;
    if (!(t > -50.0)) dropped = dropped + 1.0;
  }
  double err = q * (1.01 * dt + kUlp + (terms + 1.0) * kUnit) +
               dropped * 1.9287498479639178e-22;  // e^-50
  if (f % 2 > 0) err = err + q * NormalTailError(std::sqrt(x)) + 0x1p-1068;
  return err;
}

using Quad = __float128;
constexpr double kQuadUnit = 0x1p-113;

// Upper chi-squared tail for integer degrees of freedom f >= 1 in quadruple precision, in closed
// form: for even f, e^(-h)·sum_{j<f/2} h^j/j!; for odd f, erfc(√h) + e^(-h)·sum_{j<(f-1)/2}
// h^(j+1/2)/Γ(j+3/2), with h = x/2. The terms are summed relative to the largest, which is formed
// once from its logarithm, so that nothing overflows or underflows on the way. err receives a bound
// on the absolute error.
Quad ChiSquaredTailQuad(int f, Quad x, Quad& err) {
  err = 0;
  if (!(x > 0)) return 1;
  const Quad h = x / 2;
  const Quad lnh = logq(h);
  const bool odd = f % 2 == 1;
  const std::int64_t terms = odd ? (f - 1) / 2 : f / 2;  // number of series terms
  const Quad off = odd ? Quad(0.5) : Quad(0);            // term j is h^(j+off)/Γ(j+off+1)·e^-h
  Quad q = 0;
  if (odd) {
    q = erfcq(sqrtq(h));
    err = q * 16 * kQuadUnit + 0x1p-16380Q;
  }
  if (terms == 0) return q;
  // The terms rise while j + off <= h, then fall: the largest is j* = min(terms-1, floor(h-off)).
  Quad top = floorq(h - off);
  if (top < 0) top = 0;
  if (top > Quad(terms - 1)) top = Quad(terms - 1);
  const std::int64_t jt = static_cast<std::int64_t>(top);
  const Quad lg = lgammaq(top + off + 1);
  const Quad lt = -h + (top + off) * lnh - lg;
  Quad sum = 1, r = 1;
  for (std::int64_t j = jt; j > 0; --j) {  // downwards: term(j-1) = term(j)·(j+off)/h
    r = r * (Quad(j) + off) / h;
    sum = sum + r;
  }
  r = 1;
  for (std::int64_t j = jt + 1; j < terms; ++j) {  // upwards: term(j) = term(j-1)·h/(j+off)
    r = r * h / (Quad(j) + off);
    sum = sum + r;
  }
  const Quad series = expq(lt) * sum;
  const Quad ltErr =
      8 * kQuadUnit * (h + fabsq((top + off) * lnh) + 64 * (fabsq(lg) + 1) + 1);
  err = err + series * (ltErr + 4 * (Quad(terms) + 2) * kQuadUnit) + 0x1p-16380Q;
  return q + series;
}

// The series of WISHLEQX summed in quadruple precision, with log-gamma values from the quadruple
// library and the closed-form tails above. Returns whether the bound on the error of the sum is
// within the tolerance against max(|sum|, lower); P receives the sum rounded to double. It gives
// up early once the rounding of sum |term| alone exceeds the tolerance against upper, the largest
// value an accurate sum can have.
bool WishartSeriesQuad(int mi, int ni, double X, double lower, double upper, double& P) {
  const Quad m = mi, n = ni, x = X;
  const Quad g[5] = {lgammaq(m), logq(M_PIq) / 2, lgammaq(n), lgammaq(m / 2), lgammaq(n / 2)};
  const Quad a = g[0] + g[1] + g[2] - g[3] - g[4];
  const Quad aAbs = fabsq(g[0]) + g[1] + fabsq(g[2]) + fabsq(g[3]) + fabsq(g[4]);
  Quad sum = 0, absSum = 0, err = 0;
  std::int64_t f = static_cast<std::int64_t>(mi) + ni - 1;
  for (int k = 0; k < ni; ++k, f -= 2) {
    const Quad kq = k;
    const Quad g1 = lgammaq((m + n - 1) / 2 - kq), g2 = lgammaq(m - kq), g3 = lgammaq(n - kq),
               g4 = lgammaq(kq + 1);
    const Quad b = a + g1 - g2 - g3 - g4;
    // Each log-gamma value within a few units of its last place, plus the nine additions.
    const Quad bErr = 80 * kQuadUnit * (aAbs + fabsq(g1) + fabsq(g2) + fabsq(g3) + fabsq(g4) + 9);
    const Quad coef = expq(b) * ldexpq(1, -k);
    Quad qErr;
    const Quad q = ChiSquaredTailQuad(static_cast<int>(f), x, qErr);
    const Quad term = coef * q;
    sum = (k % 2 == 0) ? sum + term : sum - term;
    absSum = absSum + term;
    err = err + term * (bErr + 4 * kQuadUnit) + coef * qErr * (1 + bErr);
    if (!(Quad(ni + 1) * kQuadUnit * absSum <= 2 * Quad(kSeriesTolerance) * Quad(upper)))
      return false;
  }
  err = 2 * (err + Quad(ni + 1) * kQuadUnit * absSum);
  P = static_cast<double>(sum);
  const Quad scale = fmaxq(fabsq(sum), Quad(lower));
  return err <= Quad(kSeriesTolerance) * scale;  // false for a NaN or an infinite bound
}

}  // namespace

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
  const double gm = DLGAMM(m), gn = DLGAMM(n), gm2 = DLGAMM(m / 2.0), gn2 = DLGAMM(n / 2.0);
  const double a = gm + 0.5723649429247 + gn - gm2 - gn2;
  // Alongside the sum, a bound on its rounding error. The error of the constant a is common to
  // every term and so is relative to the sum itself; every term adds the errors of its own four
  // log-gamma values and additions (in b) and of its chi-squared tail, and the sum one rounding
  // per term. Under cancellation (large sizes) that part grows with sum |term|.
  const double aErr = LogGammaError(m) + LogGammaError(n) + LogGammaError(m / 2.0) +
                      LogGammaError(n / 2.0) + 1e-16 +
                      4.0 * kUnit * (std::fabs(gm) + std::fabs(gn) + std::fabs(gm2) + 1.0);
  double absSum = 0.0, err = 0.0;
  int f = static_cast<int>(first);
  for (int k = 0; k < ni; ++k) {
    const double kd = k;
    const double h = (m + n - 1.0) * 0.5 - kd;
    const double g1 = DLGAMM(h), g2 = DLGAMM(m - kd), g3 = DLGAMM(n - kd), g4 = DLGAMM(kd + 1.0);
    const double b = a + g1 - g2 - g3 - g4;
    double q = 0.0, d = 0.0;
    X2Q(f, X, q, d);
    P = P + std::exp(b) * q * std::pow(-0.5, kd);

    const double bErr =
        LogGammaError(h) + LogGammaError(m - kd) + LogGammaError(n - kd) +
        LogGammaError(kd + 1.0) +
        4.0 * kUnit *
            (std::fabs(a) + std::fabs(g1) + std::fabs(g2) + std::fabs(g3) + std::fabs(g4));
    const double coef = std::exp(b) * std::ldexp(1.0, -k);
    const double e = 1.01 * (bErr + aErr);  // bound on |e^(error of b) - 1|
    absSum = absSum + coef * q;
    err = err + coef * q * (1.01 * bErr + kUlp + 2.0 * kUnit) +
          coef * ChiSquaredTailError(f, X, q) * (1.0 + e);
    f = f - 2;
  }
  err = 1.01 * (err + n * kUnit * absSum) + 1.01 * aErr * (std::fabs(P) + err);
  // The largest root is at least the first diagonal element (chi-squared with max(M, N)
  // degrees of freedom) and at most the trace (chi-squared with min(M, N)·max(M, N)).
  const double lower = ChiSquaredTailOrOne(mi, X);
  const double upper = ChiSquaredTailOrOne(static_cast<std::int64_t>(ni) * mi, X);
  // The result is clamped into [lower, upper] below, so an error that is small against
  // max(|P|, lower) is small in the result. A NaN X gives a NaN sum, which stays NaN.
  if (!std::isnan(X) && !(err <= kSeriesTolerance * std::fmax(std::fabs(P), lower))) {
    // Cancellation: sum again in quadruple precision; if even that sum is not accurate, return the
    // upper bound of the tail rather than a wrong (possibly far too small) probability.
    double pq = 0.0;
    P = WishartSeriesQuad(mi, ni, X, lower, upper, pq) ? pq : upper;
  }
  if (P < 0.0) P = 2.225074e-308;
  ClampInto(lower, upper, P);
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
