// The gamma function, the regularized incomplete gamma and beta functions, and the chi-squared
// (real degrees of freedom), t and F upper tails built on them. Every expression is evaluated in
// the order written, each operation rounded to double.
#include <cmath>
#include <cstdint>
#include <limits>

#include "tessaly/StatLIB/StatLIB.h"

namespace STATLIB {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxTerms = 500;
constexpr double kTolerance = 1e-15;
// Smallest magnitude the continued fraction lets a partial denominator take.
constexpr double kTiny = 1e-300;

// X^P * exp(-X) / G (G = Gamma(A), ln G = LNG) for X > 0: directly where no factor leaves the
// double range, through logarithms where one would.
double PowerExpOverGamma(double X, double P, double G, double LNG) {
  const double pw = std::pow(X, P), ex = std::exp(-X);
  const double direct = pw * ex / G;
  if (std::isfinite(G) && std::isnormal(pw) && std::isnormal(ex) && std::isnormal(direct)) return direct;
  return std::exp(P * std::log(X) - X - LNG);
}

// x * y = p + e exactly (Dekker's product, in plain double operations).
void ExactProduct(double x, double y, double& p, double& e) {
  auto split = [](double v, double& hi, double& lo) {
    const double c = 134217729.0 * v;  // 2^27 + 1
    hi = c - (c - v);
    lo = v - hi;
  };
  double xh, xl, yh, yl;
  split(x, xh, xl);
  split(y, yh, yl);
  p = x * y;
  e = (((xh * yh - p) + xh * yl) + xl * yh) + xl * yl;
}

// ln(1 + t) - t, without the cancellation of the two terms for small t.
double LogOnePlusMinus(double t) {
  if (std::fabs(t) >= 0.25) return std::log1p(t) - t;
  double power = t * t, sum = 0.0;
  for (int k = 2; k < 60; ++k) {
    const double term = power / k;
    sum = k % 2 == 0 ? sum - term : sum + term;
    if (std::fabs(term) <= 1e-17 * std::fabs(sum)) break;
    power = power * t;
  }
  return sum;
}

// ln Gamma(z) - ((z - 1/2) ln z - z + ln(2 pi)/2), the remainder of Stirling's formula.
double StirlingRemainder(double z) {
  if (z < 10.0) return std::lgamma(z) - (((z - 0.5) * std::log(z) - z) + 0.9189385332046727);
  const double w = 1.0 / (z * z);
  return (((((((1.0 / 156.0) * w - 691.0 / 360360.0) * w + 1.0 / 1188.0) * w - 1.0 / 1680.0) * w +
            1.0 / 1260.0) * w - 1.0 / 360.0) * w + 1.0 / 12.0) / z;
}

// x^a y^b / B(a, b) for 0 < x < 1, y = 1 - x, formed around the mean a / (a + b) so that no
// logarithm of the size of a or b enters: sqrt(a b / (2 pi (a + b))) exp(a l(x (a + b) / a - 1)
// + b l(y (a + b) / b - 1) + the Stirling remainders), l(t) = ln(1 + t) - t.
double BetaKernel(double a, double b, double x) {
  const double sum = a + b;
  double p = 0.0, e = 0.0;
  ExactProduct(x, sum, p, e);
  const double w = (p - a) + e;  // x (a + b) - a
  const double exponent = (a * LogOnePlusMinus(w / a) + b * LogOnePlusMinus((0.0 - w) / b)) +
                          ((StirlingRemainder(sum) - StirlingRemainder(a)) - StirlingRemainder(b));
  return std::sqrt(a * b / sum) * 0.3989422804014327 * std::exp(exponent);
}

// The continued fraction of I_x(a, b) = x^a y^b / (a B(a, b)) * (1/(1+ d1/(1+ d2/(1+ ...)))),
// d(2m+1) = -(a+m)(a+b+m)x / ((a+2m)(a+2m+1)), d(2m) = m(b-m)x / ((a+2m-1)(a+2m)), by the modified
// Lentz method; it converges quickly for x below (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
  auto guard = [](double v) { return std::fabs(v) < kTiny ? kTiny : v; };
  double c = 1.0;
  double d = 1.0 / guard(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  for (int m = 1; m <= 1000000; ++m) {
    const double mm = m;
    const double even = mm * (b - mm) * x / ((a - 1.0 + 2.0 * mm) * (a + 2.0 * mm));
    d = 1.0 / guard(1.0 + even * d);
    c = guard(1.0 + even / c);
    h = h * d * c;
    const double odd = (0.0 - (a + mm)) * (a + b + mm) * x / ((a + 2.0 * mm) * (a + 1.0 + 2.0 * mm));
    d = 1.0 / guard(1.0 + odd * d);
    c = guard(1.0 + odd / c);
    const double step = d * c;
    h = h * step;
    if (std::fabs(step - 1.0) <= kTolerance) break;
  }
  return h;
}

// I_x(a, b) for 0 < x < 1 by the continued fraction, on the side of the mean where it converges.
double IncompleteBetaByFraction(double a, double b, double x) {
  const double kernel = BetaKernel(a, b, x);
  if (x < (a + 1.0) / (a + b + 2.0)) return kernel * BetaFraction(a, b, x) / a;
  return 1.0 - kernel * BetaFraction(b, a, 1.0 - x) / b;
}

}  // namespace

double DGAMM(const double& X) {
  if (std::isnan(X)) return X;
  // f * num overflows from about 169.8 on; the recurrence is not run for the larger arguments.
  if (X >= 170.0) return std::numeric_limits<double>::infinity();
  double f = 1.0 / (X * (X + 1.0));
  double y = X;
  for (;;) {
    y = y - 1.0;
    if (y < 0.0) break;
    f = f * (y + 2.0);
  }
  const double t = X - std::trunc(X);
  const double num = (((-45.3010476515162 * t - 261.028495061646) * t - 1817.79919115643) * t -
                      4954.76897267727) * t - 13572.6501110369;
  const double den = ((((((t - 16.1616062977346) * t + 93.7769173224393) * t - 124.794725622738) * t -
                        931.178504559348) * t + 3440.69924134645) * t + 783.534880055955) * t -
                     13572.6501110369;
  return (f * num) / den;
}

int IGAMM(const double& A, const double& X, double& Q, double& D) {
  if (!(A > 0.0) || std::isnan(X)) {
    Q = kNaN;
    D = kNaN;
    return 1;
  }
  const double g = DGAMM(A);
  if (X <= 0.0) {
    // No gamma variable lies below 0; at 0 the density is what its formula gives.
    Q = 1.0;
    D = X == 0.0 ? std::pow(X, A - 1.0) * std::exp(-X) / g : 0.0;
    return 0;
  }
  const double lng = std::isfinite(g) ? std::log(g) : DLGAMM(A);
  D = PowerExpOverGamma(X, A - 1.0, g, lng);
  int status = 1;
  if (X < A + 1.0) {
    // Lower tail by the series of positive terms X^n / (A (A + 1) ... (A + n)).
    double term = 1.0 / A;
    double sum = term;
    for (int n = 1; n <= kMaxTerms; ++n) {
      term = term * X / (A + n);
      sum = sum + term;
      if (term <= sum * kTolerance) {
        status = 0;
        break;
      }
    }
    Q = 1.0 - sum * PowerExpOverGamma(X, A, g, lng);
  } else {
    // Upper tail by the continued fraction 1/(X+1-A- 1(1-A)/(X+3-A- 2(2-A)/(X+5-A- ...))),
    // evaluated by the modified Lentz method.
    double b = X + 1.0 - A;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kMaxTerms; ++i) {
      const double an = -i * (i - A);
      b = b + 2.0;
      d = an * d + b;
      if (std::fabs(d) < kTiny) d = kTiny;
      c = b + an / c;
      if (std::fabs(c) < kTiny) c = kTiny;
      d = 1.0 / d;
      const double step = d * c;
      h = h * step;
      if (std::fabs(step - 1.0) <= kTolerance) {
        status = 0;
        break;
      }
    }
    Q = h * PowerExpOverGamma(X, A, g, lng);
  }
  return status;
}

void X2Q2(const double& F, const double& X, double& Q) {
  double d = 0.0;
  // A series or fraction that did not settle within its terms gives no number.
  if (IGAMM(F * 0.5, X * 0.5, Q, d) != 0) Q = kNaN;
}

void BP(const int& NA, const int& NB, const double& X, double& P, double& D) {
  if (NA <= 0 || NB <= 0) {
    P = kNaN;
    D = kNaN;
    return;
  }
  const std::int64_t na = NA, nb = NB;
  const double s = std::sqrt(1.0 - X);
  const std::int64_t ja = (na / 2) * 2 - na + 2;
  const std::int64_t jb = (nb / 2) * 2 - nb + 2;
  if (jb == 2) {
    if (ja == 2) {
      P = X;
      D = X * (1.0 - X);
    } else {
      P = std::sqrt(X);
      D = 0.5 * (1.0 - X) * P;
    }
  } else {
    if (ja == 2) {
      P = 1.0 - s;
      D = 0.5 * s * X;
    } else {
      P = 1.0 - 0.6366197723675814 * std::atan(s / std::sqrt(X));
      D = 0.3183098861837907 * s * std::sqrt(X);
    }
  }
  // D is x^a (1 - x)^b / B(a, b) for the parameters reached so far. For large parameters the
  // first recurrence can carry it below the double range before the second brings it back: the
  // terms lost there are not recovered, and P is formed by the continued fraction instead.
  const bool inside = X > 0.0 && X < 1.0;
  auto below_range = [&] { return inside && D < std::numeric_limits<double>::min(); };
  bool lost = false;
  for (std::int64_t i = ja; i < na && !(lost = below_range()); i += 2) {
    P = P - (2.0 / static_cast<double>(i)) * D;
    D = D * X * static_cast<double>(jb + i) / static_cast<double>(i);
  }
  for (std::int64_t j = jb; j < nb && !lost && !(lost = below_range()); j += 2) {
    P = P + (2.0 / static_cast<double>(j)) * D;
    D = D * (1.0 - X) * static_cast<double>(na + j) / static_cast<double>(j);
  }
  if (lost) {
    const double a = static_cast<double>(na) * 0.5, b = static_cast<double>(nb) * 0.5;
    P = IncompleteBetaByFraction(a, b, X);
    D = BetaKernel(a, b, X) / (X * (1.0 - X));
  } else {
    D = D / (X * (1.0 - X));
  }
  // Rounding in the sums can carry P a little past 0 or 1 in the far tails.
  if (P < 0.0) P = 0.0;
  if (P > 1.0) P = 1.0;
}

void TQ(const int& N, const double& T, double& Q) {
  const double n = static_cast<double>(N);
  const double x = n / (n + T * T);
  double p = 0.0, d = 0.0;
  BP(N, 1, x, p, d);
  Q = 0.5 * p;
  if (T < 0.0) Q = 1.0 - Q;
}

void FQ(const int& N1, const int& N2, const double& F, double& Q) {
  const double x = static_cast<double>(N2) / (static_cast<double>(N2) + static_cast<double>(N1) * F);
  double d = 0.0;
  BP(N2, N1, x, Q, d);
}

}  // namespace STATLIB
