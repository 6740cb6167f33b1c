// k-subsets of {1, ..., n} in two Gray orders: one that keeps every element in its position, and
// the revolving door.
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

namespace {

// Whether a Gray-order generator may run: 1 <= k <= n <= 32767 and CC holds all C(n, k) rows.
bool SubsetTableReady(std::int32_t n, std::int32_t k, const ObjectTable& CC) {
  if (!(n >= 1 && k >= 1 && k <= n && n <= kObjectValueMax)) return false;
  const std::int32_t rows = NCOMB(n, k);
  return rows >= 0 && TableHolds(CC, rows, k);
}

}  // namespace

void GENCOMBGRAYSMC(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, k = K;
  if (!SubsetTableReady(n, k, CC)) return;

  const std::size_t kk = static_cast<std::size_t>(k);
  // a, b: the focus chain's bounds; c: the row; u, v: the focus links; d: value -> position;
  // z: directions with the sentinel z(k + 1) = -1; f: pending lower-bound resets.
  std::vector<std::int32_t> a(kk + 1), b(kk + 1), c(kk + 1), u(kk + 1), v(kk + 1);
  std::vector<std::int32_t> d(static_cast<std::size_t>(n) + 1, 0), z(kk + 2, 1);
  std::vector<char> f(kk + 1, 0);
  for (std::int32_t i = 0; i <= k; ++i) a[i] = b[i] = c[i] = u[i] = v[i] = d[i] = i;
  z[kk + 1] = -1;
  std::int32_t j = k;

  auto emit = [&] {
    ++COUNT;
    for (std::int32_t i = 1; i <= k; ++i) CC(COUNT, i) = static_cast<std::int16_t>(c[i]);
  };
  if (k == n) {
    emit();
    return;
  }
  for (;;) {
    emit();
    if (j <= 0) return;
    if (f[j]) {
      f[j] = 0;
      a[j - 1] = a[j] - 1;
    }
    // One element x leaves, y enters in its position.
    std::int32_t x, y;
    if (z[j + 1] < 0) {
      x = a[j];
      y = a[j] + z[j];
    } else if (z[j] < 0) {
      x = a[b[j]];
      y = a[j] + z[j];
    } else {
      x = a[j];
      y = a[b[j]] + z[j];
    }
    c[d[x]] = y;
    d[y] = d[x];
    a[j] += z[j];
    if (z[j + 1] > 0) a[b[j]] += z[j];
    u[j] = j;
    const bool run_ended = z[j] > 0 ? a[j] == n - k + j : a[j] == a[j - 1] + 1;
    if (!run_ended) {
      j = v[j];
      continue;
    }
    u[j] = u[j - 1];
    u[j - 1] = j - 1;
    v[u[j]] = j;
    if (z[j] < 0) {
      b[u[j]] = j;
      f[j] = 1;
    }
    z[j] = -z[j];
    j = (z[j] < 0 || j == k) ? u[j] : v[j];
  }
}

void GENCOMBGRAYRD(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, k = K;
  if (!SubsetTableReady(n, k, CC)) return;

  // a(1..k) the row, ascending; a(k + 1) holds n + 1 until the step that yields (1, ..., k).
  std::vector<std::int32_t> a(static_cast<std::size_t>(k) + 2, 0);
  for (std::int32_t i = 1; i <= k; ++i) a[i] = i;
  a[k + 1] = n + 1;
  std::int32_t j = k;
  do {
    if (j <= 0) {
      a[1] -= 1;
      if (a[1] == 1) j += 2;
    } else if (a[j + 1] == a[j] + 1) {
      a[j + 1] = a[j];
      a[j] = j;
      if (a[j + 1] == a[j] + 1) j += 2;
    } else {
      a[j] += 1;
      if (j > 1) {
        a[j - 1] = a[j] - 1;
        j -= 2;
      }
    }
    ++COUNT;
    for (std::int32_t i = 1; i <= k; ++i) CC(COUNT, i) = static_cast<std::int16_t>(a[i]);
  } while (a[k + 1] == n + 1);
}

}  // namespace MATHLIB
