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
  IGAMM(F * 0.5, X * 0.5, Q, d);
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
  for (std::int64_t i = ja; i < na; i += 2) {
    P = P - (2.0 / static_cast<double>(i)) * D;
    D = D * X * static_cast<double>(jb + i) / static_cast<double>(i);
  }
  for (std::int64_t j = jb; j < nb; j += 2) {
    P = P + (2.0 / static_cast<double>(j)) * D;
    D = D * (1.0 - X) * static_cast<double>(na + j) / static_cast<double>(j);
  }
  D = D / (X * (1.0 - X));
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
