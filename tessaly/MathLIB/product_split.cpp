// The balanced split of a list of positive integers into two groups of near-equal products, and
// a row of binomial coefficients.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

void MINPRODSPLIT(const platform::Vector<std::int32_t>& IA, const std::int32_t& N,
                  platform::Vector<std::int32_t>& IX1, std::int32_t& NA,
                  platform::Vector<std::int32_t>& IX2, std::int32_t& NB) {
  NA = 0;
  NB = 0;
  const std::int32_t n = N;
  if (n < 2 || IA.size() < n || IX1.size() < n || IX2.size() < n) return;

  // s: the indices in ascending order of value, equal values in index order (stable insertion).
  std::vector<std::int32_t> s(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 1; i <= n; ++i) {
    std::int32_t j = i;
    while (j > 1 && IA(s[j - 1]) > IA(i)) {
      s[j] = s[j - 1];
      --j;
    }
    s[j] = i;
  }
  std::vector<double> v(static_cast<std::size_t>(n) + 1);
  double T = 1.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    v[i] = static_cast<double>(IA(s[i]));
    T = T * v[i];
  }
  if (!(T >= 1.0) || !std::isfinite(T)) return;

  // Greedy start: the largest value with the k smallest ones, k = 0, 1, ..., until the product
  // reaches the square root of T (k stays below n: the largest value is taken already).
  std::int32_t c1 = 1;
  IX1(1) = s[n];
  double P = v[n];
  double best = T;
  std::int32_t k = 0;
  for (;;) {
    const double D = T / P - P;
    const double E = std::fabs(D);
    if (E < best) {
      c1 = k + 1;
      for (std::int32_t i = 2; i <= k + 1; ++i) IX1(i) = s[i - 1];
      best = E;
    }
    if (D <= 1.0E-15 || k >= n - 1) break;
    ++k;
    P = P * v[k];
  }

  // Depth-first search over {n} and descending sorted positions t(2) > t(3) > ..., from t(2) = k;
  // a branch ends where its product reaches the square root. Nothing can beat a distance of 0.
  if (k >= 1 && best > 0.0) {
    std::vector<std::int32_t> t(static_cast<std::size_t>(n) + 1);
    std::vector<double> q(static_cast<std::size_t>(n) + 1);
    t[1] = n;
    t[2] = k;
    q[1] = v[n];
    std::int32_t j = 2;
    while (j >= 2) {
      q[j] = q[j - 1] * v[t[j]];
      const double D = T / q[j] - q[j];
      const double E = std::fabs(D);
      if (E < best) {
        c1 = j;
        for (std::int32_t i = 2; i <= j; ++i) IX1(i) = s[t[i]];
        best = E;
        if (best == 0.0) break;
      }
      if (D > 0.0) {
        if (t[j] > 1) {
          ++j;
          t[j] = 1;
          continue;
        }
        while (j >= 2) {
          if (t[j] + 1 < t[j - 1]) {
            ++t[j];
            break;
          }
          --j;
        }
      } else {
        --j;
        while (j >= 2 && t[j] + 1 >= t[j - 1]) --j;
        if (j >= 2) ++t[j];
      }
    }
  }

  NA = c1;
  std::vector<bool> in1(static_cast<std::size_t>(n) + 1, false);
  for (std::int32_t i = 1; i <= c1; ++i) in1[IX1(i)] = true;
  for (std::int32_t i = n; i >= 1; --i) {
    if (!in1[i]) IX2(++NB) = i;
  }
}

void BINOMC(const std::int32_t& N, platform::Vector<double>& C) {
  const std::int64_t n = N;
  if (C.size() < (n > 0 ? n + 1 : 1)) return;
  C(1) = 1.0;
  if (n <= 0) return;
  C(2) = static_cast<double>(n);
  const std::int64_t h = (n + 2) / 2;
  for (std::int64_t i = 3; i <= h; ++i)
    C(static_cast<int>(i)) = (C(static_cast<int>(i - 1)) / static_cast<double>(i - 1)) * static_cast<double>(n - i + 2);
  for (std::int64_t i = h + 1; i <= n + 1; ++i) C(static_cast<int>(i)) = C(static_cast<int>(n + 2 - i));
}

}  // namespace MATHLIB
