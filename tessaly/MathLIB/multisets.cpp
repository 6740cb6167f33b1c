// Weak compositions, combinations with repetition and multiset combinations: one enumeration of
// the bounded integer vectors with a given sum, and their counters.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

std::int32_t SaturatedCount(double COUNT) {
  const double rounded = COUNT + 0.5;
  if (!(rounded < 2147483648.0)) return kCountSaturated;
  if (rounded < 0.0) return 0;
  return static_cast<std::int32_t>(rounded);
}

namespace {

// Calls EMIT(x) for every x(1..m) with 0 <= x(i) <= U(i) and x(1) + ... + x(m) = k, where
// U(1..m) = U[1..m] are non-negative, in colexicographic order: x(m) changes slowest and ascends,
// then x(m - 1), and so on. The first vector puts as much as possible into the lowest positions.
// Nothing is emitted unless 0 <= k <= U(1) + ... + U(m).
template <class Emit>
void ForEachBoundedVector(const std::vector<std::int64_t>& U, std::int64_t k, Emit&& EMIT) {
  const std::size_t m = U.size() - 1;
  // below[p] = U(1) + ... + U(p - 1), the capacity of the positions under p.
  std::vector<std::int64_t> below(m + 2, 0);
  for (std::size_t p = 1; p <= m; ++p) below[p + 1] = below[p] + U[p];
  if (k < 0 || k > below[m + 1]) return;
  std::vector<std::int64_t> x(m + 1, 0);
  // Places r over positions p, p - 1, ..., 1, each as low as the capacity below it allows.
  auto fill_lowest = [&](std::size_t p, std::int64_t r) {
    for (; p >= 2; --p) {
      x[p] = std::max<std::int64_t>(0, r - below[p]);
      r -= x[p];
    }
    x[1] = r;
  };
  fill_lowest(m, k);
  for (;;) {
    EMIT(x);
    // The lowest position from 2 up that can grow: below its bound, with something beneath it.
    std::int64_t beneath = x[1];
    std::size_t p = 2;
    while (p <= m && !(x[p] < U[p] && beneath >= 1)) beneath += x[p++];
    if (p > m) return;
    ++x[p];
    fill_lowest(p - 1, beneath - 1);
  }
}

// Writes ROW(x, r) into row r for every vector of ForEachBoundedVector, counting in COUNT.
template <class Row>
void EmitBoundedVectors(const std::vector<std::int64_t>& U, std::int64_t k, std::int32_t& COUNT, Row&& ROW) {
  ForEachBoundedVector(U, k, [&](const std::vector<std::int64_t>& x) {
    ++COUNT;
    ROW(x, COUNT);
  });
}

// Writes x(1..m) into row r of CC.
void WriteVector(ObjectTable& CC, const std::vector<std::int64_t>& x, std::int32_t r) {
  for (std::size_t i = 1; i < x.size(); ++i) CC(r, static_cast<int>(i)) = static_cast<std::int16_t>(x[i]);
}

}  // namespace

std::int32_t NREPCOMB(const std::int32_t& N, const std::int32_t& K) {
  const std::int32_t n = N, k = K;
  if (n <= 0 || k < 0) return 0;
  if (k == 0 || n == 1) return 1;
  // C(n + k - 1, k) as ENUMCOMB forms it; when n + k - 1 passes 32 bits (k, n >= 2) the count
  // is at least C(2^31, 2).
  const std::int64_t top = static_cast<std::int64_t>(n) + k - 1;  // n + k alone may pass 32 bits
  if (top > 2147483647) return kCountSaturated;
  return SaturatedCount(ENUMCOMB(static_cast<std::int32_t>(top), k));
}

std::int32_t NMULTCOMB(const Multiplicities& SN, const std::int32_t& M, const std::int32_t& K) {
  const std::int32_t m = M, k = K;
  if (m < 1 || k < 1 || SN.size() < m) return 0;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= m; ++i) {
    if (SN(i) < 0) return 0;
    total += SN(i);
  }
  if (k > total) return 0;
  // The coefficient of z^k in the product of 1 + z + ... + z^U(i), i = 1..m. After the first i
  // factors only the degrees from k - (U(i + 1) + ... + U(m)) to k can still reach z^k, and each of
  // those coefficients is at most the final one: so a sum that passes 32 bits saturates exactly
  // when the count does.
  const std::int64_t cap = kCountSaturated;
  std::vector<std::int64_t> a(static_cast<std::size_t>(k) + 1, 0), b;
  std::int64_t rest = total - SN(1);  // capacity of the factors still to come
  for (std::int64_t t = std::max<std::int64_t>(0, k - rest); t <= std::min<std::int64_t>(k, SN(1)); ++t) a[t] = 1;
  for (std::int32_t i = 2; i <= m; ++i) {
    const std::int64_t u = SN(i);
    rest -= u;
    b = a;
    const std::int64_t low = std::max<std::int64_t>(0, k - rest);
    // a(t) = b(t - u) + ... + b(t), a window sliding with t; its at most k + 1 terms, each below
    // 2^31, stay inside 64 bits.
    std::int64_t window = 0;
    for (std::int64_t s = std::max<std::int64_t>(0, low - u); s < low; ++s) window += b[s];
    for (std::int64_t t = low; t <= k; ++t) {
      window += b[t];
      if (t - u - 1 >= 0) window -= b[t - u - 1];
      a[t] = std::min(cap, window);
    }
    for (std::int64_t t = 0; t < low; ++t) a[t] = 0;
  }
  return static_cast<std::int32_t>(a[k]);
}

void GENCOMPOM(const std::int32_t& N, const std::int32_t& M, ObjectTable& CC, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, m = M;
  if (!(n >= 1 && m >= 1 && n <= kObjectValueMax)) return;
  const std::int32_t rows = NREPCOMB(m, n);
  if (rows == kCountSaturated || !TableHolds(CC, rows, m)) return;
  EmitBoundedVectors(std::vector<std::int64_t>(static_cast<std::size_t>(m) + 1, n), n, COUNT,
                     [&](const std::vector<std::int64_t>& x, std::int32_t r) { WriteVector(CC, x, r); });
}

void GENREPCOMB(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, k = K;
  if (!(n >= 1 && k >= 1 && n <= kObjectValueMax)) return;
  const std::int32_t rows = NREPCOMB(n, k);
  if (rows == kCountSaturated || !TableHolds(CC, rows, k)) return;
  // x(i) copies of i for i = 1..n, ascending.
  EmitBoundedVectors(std::vector<std::int64_t>(static_cast<std::size_t>(n) + 1, k), k, COUNT,
                     [&](const std::vector<std::int64_t>& x, std::int32_t r) {
                       std::int32_t col = 0;
                       for (std::int32_t i = 1; i <= n; ++i)
                         for (std::int64_t c = 0; c < x[i]; ++c) CC(r, ++col) = static_cast<std::int16_t>(i);
                     });
}

void GENMULTCOMB(const Multiplicities& SN, const std::int32_t& M, const std::int32_t& K, ObjectTable& CC,
                 std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t m = M, k = K;
  if (m < 1 || k < 0 || SN.size() < m) return;
  std::vector<std::int64_t> U(static_cast<std::size_t>(m) + 1, 0);
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= m; ++i) {
    if (SN(i) < 0) return;
    U[i] = SN(i);
    total += SN(i);
    // x(i) <= min(U(i), k) must fit a table entry.
    if (std::min<std::int64_t>(U[i], k) > kObjectValueMax) return;
  }
  if (k > total) return;
  const std::int32_t rows = k == 0 ? 1 : NMULTCOMB(SN, m, k);
  if (rows == kCountSaturated || !TableHolds(CC, rows, m)) return;
  EmitBoundedVectors(U, k, COUNT, [&](const std::vector<std::int64_t>& x, std::int32_t r) { WriteVector(CC, x, r); });
}

}  // namespace MATHLIB
