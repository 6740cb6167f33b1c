// k-subsets of {1, ..., n} in lexicographic order and their number.
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

double ENUMCOMB(const std::int32_t& N, const std::int32_t& K) {
  const std::int64_t n = N, k = K;
  // l = min(k, n - k); it is negative for k < 0, k > n, or n < 0 with k = 0, and each of those
  // gives 0.
  const std::int64_t l = k <= n - k ? k : n - k;
  if (l < 0) return 0.0;
  if (l == 0) return 1.0;
  double v = static_cast<double>(n);
  // Dividing first can leave the value off an integer, as for 29 choose 14; NCOMB's rounding
  // restores it.
  for (std::int64_t j = 2; j <= l; ++j) v = (v / static_cast<double>(j)) * static_cast<double>(n - j + 1);
  return v;
}

std::int32_t NCOMB(const std::int32_t& N, const std::int32_t& K) { return RoundedCount(ENUMCOMB(N, K)); }

void GENCOMB(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT) {
  COUNT = 0;
  if (!(N >= 1 && K >= 1 && K <= N && N <= kObjectValueMax)) return;
  const std::int32_t rows = NCOMB(N, K);
  if (rows < 0 || !TableHolds(CC, rows, K)) return;

  std::vector<std::int32_t> a(static_cast<std::size_t>(K) + 1);
  for (std::int32_t j = 1; j <= K; ++j) a[j] = j;
  std::int32_t last = 1;  // the position advanced last
  for (;;) {
    ++COUNT;
    for (std::int32_t j = 1; j <= K; ++j) CC(COUNT, j) = static_cast<std::int16_t>(a[j]);
    // Once a(K) reaches N, positions last..K sit consecutively below N, so position last - 1
    // advances next: for N = 4, K = 2, row (1, 4) gives i = 1, and (3, 4) gives i = 0, ending.
    const std::int32_t i = a[K] < N ? K : last - 1;
    if (i == 0) return;
    ++a[i];
    for (std::int32_t j = i + 1; j <= K; ++j) a[j] = a[j - 1] + 1;
    last = i;
  }
}

}  // namespace MATHLIB
