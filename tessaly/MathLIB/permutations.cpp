// k-arrangements of {1, ..., n} in swap order, distinct arrangements of a multiset in
// lexicographic order, and their counters.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

namespace {

// VALUES(1..n) sorted ascending, or an empty list when the array holds fewer than n values.
std::vector<std::int32_t> SortedValues(const platform::Vector<std::int32_t>& VALUES, std::int32_t n) {
  if (n < 1 || VALUES.size() < n) return {};
  std::vector<std::int32_t> s(VALUES.data(), VALUES.data() + n);
  std::stable_sort(s.begin(), s.end());
  return s;
}

}  // namespace

double ENUMPERM(const std::int32_t& N, const std::int32_t& K) {
  const std::int32_t n = N, k = K;
  if (!(n >= 1 && k >= 1 && k <= n)) return 0.0;
  double p = static_cast<double>(n);
  // Every factor is at least 1: once the product is infinite it stays so. The index is 64-bit,
  // as it passes k = 2^31 - 1 on the way out.
  for (std::int64_t j = 2; j <= k && p != std::numeric_limits<double>::infinity(); ++j)
    p *= static_cast<double>(n - j + 1);
  return p;
}

std::int32_t NPERM(const std::int32_t& N, const std::int32_t& K) { return SaturatedCount(ENUMPERM(N, K)); }

void GENPERM(const std::int32_t& N, const std::int32_t& K, ObjectTable& PP, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, k = K;
  if (!(n >= 1 && k >= 1 && k <= n && n <= kObjectValueMax)) return;
  const std::int32_t rows = NPERM(n, k);
  if (rows == kCountSaturated || !TableHolds(PP, rows, k)) return;

  // a: the arrangement; p(i): the position exchanged with position i at level i.
  std::vector<std::int32_t> a(static_cast<std::size_t>(n) + 1), p(static_cast<std::size_t>(k) + 1);
  for (std::int32_t i = 1; i <= n; ++i) a[i] = i;
  std::int32_t i = 1;
  p[1] = 1;
  for (;;) {
    std::swap(a[i], a[p[i]]);
    if (i < k) {
      ++i;
      p[i] = i;
      continue;
    }
    ++COUNT;
    for (std::int32_t c = 1; c <= k; ++c) PP(COUNT, c) = static_cast<std::int16_t>(a[c]);
    // Undo the exchange of the deepest level and take its next choice, leaving exhausted levels.
    for (;;) {
      std::swap(a[i], a[p[i]]);
      if (++p[i] <= n) break;
      if (--i == 0) return;
    }
  }
}

std::int32_t NMULTPERM(const platform::Vector<std::int32_t>& VALUES, const std::int32_t& N) {
  const std::vector<std::int32_t> s = SortedValues(VALUES, N);
  if (s.empty()) return 0;
  double P = 1.0;
  double r = static_cast<double>(N);
  for (std::size_t h = 0; h < s.size();) {
    std::size_t e = h;
    while (e < s.size() && s[e] == s[h]) ++e;
    const std::size_t c = e - h;
    for (std::size_t f = 0; f < c; ++f) P *= r--;
    for (std::size_t f = c; f >= 2; --f) P /= static_cast<double>(f);
    h = e;
  }
  return SaturatedCount(P);
}

void GENMULTPERM(const platform::Vector<std::int32_t>& VALUES, const std::int32_t& N, ObjectTable& SS,
                 std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N;
  std::vector<std::int32_t> a = SortedValues(VALUES, n);
  if (a.empty() || a.front() < -32768 || a.back() > kObjectValueMax) return;
  const std::int32_t rows = NMULTPERM(VALUES, n);
  if (rows == kCountSaturated || !TableHolds(SS, rows, n)) return;
  for (;;) {
    ++COUNT;
    for (std::int32_t c = 1; c <= n; ++c) SS(COUNT, c) = static_cast<std::int16_t>(a[c - 1]);
    // The next arrangement: the last rise a(i) < a(i + 1), its successor from the right, and the
    // tail reversed.
    std::int32_t i = n - 2;
    while (i >= 0 && !(a[i] < a[i + 1])) --i;
    if (i < 0) return;
    std::int32_t j = n - 1;
    while (!(a[i] < a[j])) --j;
    std::swap(a[i], a[j]);
    std::reverse(a.begin() + i + 1, a.end());
  }
}

}  // namespace MATHLIB
