// Integer partitions in reverse lexicographic order, all of them or those with at most m parts,
// and their numbers.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

namespace {

// Calls VISIT(a, t) for every partition a(1..t) of n >= 1 into at most m >= 1 parts, parts
// descending, in reverse lexicographic order. Only the tail of a changes from one partition to
// the next.
template <class Visit>
void ForEachPartition(std::int32_t n, std::int32_t m, Visit&& VISIT) {
  std::vector<std::int32_t> a(static_cast<std::size_t>(n) + 1, 0);
  std::int32_t t = 1, s = n;
  for (;;) {
    a[t] = s;
    VISIT(a, t);
    std::int32_t q;
    if (t == m) {
      // A full row: the rightmost part that exceeds the last by 2 or more gives way.
      q = t - 1;
      while (q >= 1 && a[q] < a[t] + 2) --q;
    } else {
      q = s == 1 ? t - 1 : t;  // the rightmost part above 1
      while (a[q] == 2 && t < m) {
        a[q] = 1;
        --q;
        a[++t] = 1;
        VISIT(a, t);
      }
      // Once the row is full, the remaining 2s stay.
      while (a[q] == 2) --q;
    }
    if (q == 0) return;
    // s: the parts after q plus one, spread as parts of x = a(q) - 1 and a last one.
    s = 1;
    for (std::int32_t i = q + 1; i <= t; ++i) s += a[i];
    const std::int32_t x = a[q] - 1;
    a[q] = x;
    t = q + 1;
    while (s > x) {
      a[t++] = x;
      s -= x;
    }
  }
}

// Whether the partition generators may run for n and m with the given number of rows.
bool PartitionTableReady(std::int32_t n, std::int32_t m, const ObjectTable& PP) {
  if (!(n >= 1 && m >= 1 && n <= kObjectValueMax)) return false;
  const std::int32_t rows = NPARTM(n, m);
  return rows != kCountSaturated && TableHolds(PP, rows, m);
}

// Writes the partition a(1..t) into row r of PP, zeros up to position m.
void WritePartition(ObjectTable& PP, std::int32_t r, std::int32_t m, const std::vector<std::int32_t>& a,
                    std::int32_t t) {
  for (std::int32_t i = 1; i <= t; ++i) PP(r, i) = static_cast<std::int16_t>(a[i]);
  for (std::int32_t i = t + 1; i <= m; ++i) PP(r, i) = 0;
}

}  // namespace

std::int32_t NPART(const std::int32_t& N) {
  const std::int32_t n = N;
  if (n < 1) return 0;
  // p(i) = sum over j >= 1 of (-1)^(j+1) [p(i - j(3j-1)/2) + p(i - j(3j+1)/2)], formed in 64 bits;
  // p grows with i, so once p(i) passes 32 bits so does p(n).
  std::vector<std::int64_t> p{1, 1};
  for (std::int64_t i = 2; i <= n; ++i) {
    std::int64_t sum = 0;
    for (std::int64_t j = 1;; ++j) {
      const std::int64_t g1 = j * (3 * j - 1) / 2, g2 = j * (3 * j + 1) / 2;
      const std::int64_t sign = j % 2 == 1 ? 1 : -1;
      if (g1 > i) break;
      sum += sign * p[static_cast<std::size_t>(i - g1)];
      if (g2 > i) break;
      sum += sign * p[static_cast<std::size_t>(i - g2)];
    }
    if (sum > kCountSaturated) return kCountSaturated;
    p.push_back(sum);
  }
  return static_cast<std::int32_t>(p[static_cast<std::size_t>(n)]);
}

std::int32_t NPARTM(const std::int32_t& N, const std::int32_t& M) {
  const std::int32_t n = N, m = M;
  if (n < 0 || m < 0) return 0;
  if (m >= n) return NPART(n);
  // Partitions into parts of size at most m; the sums saturate as the count does (all terms are
  // counts of partitions of at most n).
  std::vector<std::int64_t> c(static_cast<std::size_t>(n) + 1, 0);
  c[0] = 1;
  for (std::int64_t j = 1; j <= m; ++j)
    for (std::int64_t i = j; i <= n; ++i) c[i] = std::min<std::int64_t>(kCountSaturated, c[i] + c[i - j]);
  return static_cast<std::int32_t>(c[static_cast<std::size_t>(n)]);
}

void GENPARTM(const std::int32_t& N, const std::int32_t& M, ObjectTable& PP, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, m = M;
  if (!PartitionTableReady(n, m, PP)) return;
  ForEachPartition(n, m, [&](const std::vector<std::int32_t>& a, std::int32_t t) { WritePartition(PP, ++COUNT, m, a, t); });
}

void GENPARTMA(const std::int32_t& N, const std::int32_t& M, const platform::Vector<double>& FF,
               platform::Vector<double>& AA, ObjectTable& PP, std::int32_t& COUNT) {
  COUNT = 0;
  const std::int32_t n = N, m = M;
  if (!PartitionTableReady(n, m, PP) || FF.size() < n || AA.size() < NPARTM(n, m)) return;
  ForEachPartition(n, m, [&](const std::vector<std::int32_t>& a, std::int32_t t) {
    WritePartition(PP, ++COUNT, m, a, t);
    double v = FF(n);
    for (std::int32_t i = 1; i <= t; ++i) v -= FF(a[i]);
    AA(COUNT) = v;
  });
}

void GENPART(const std::int32_t& N, platform::Vector<I2VEC>& PP, std::int32_t& COUNT) {
  for (int r = 1; r <= PP.size(); ++r) PP(r).V = platform::Vector<std::int16_t>();
  COUNT = 0;
  const std::int32_t n = N;
  if (!(n >= 1 && n <= kObjectValueMax)) return;
  const std::int32_t rows = NPART(n);
  if (rows == kCountSaturated || PP.size() < rows) return;
  ForEachPartition(n, n, [&](const std::vector<std::int32_t>& a, std::int32_t t) {
    platform::Vector<std::int16_t>& v = PP(++COUNT).V;
    v.assign(t);
    for (std::int32_t i = 1; i <= t; ++i) v(i) = static_cast<std::int16_t>(a[i]);
  });
}

}  // namespace MATHLIB
