// Mid-ranks and the exact rank tests: the two-sample rank-sum test, the signed-rank test and the
// rank-sum test of a two-row table of ordered columns. Every count is a double, exact while it
// stays below 2^53; beyond that the subset counts of the two sample tests round in the order of
// the in-place recursion over sums, and the table test sums in extended precision.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/SortLIB/SortLIB.h"
#include "tessaly/SortLIB/shell_sort.h"
#include "tessaly/StatLIB/StatLIB.h"

namespace STATLIB {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void OutOfMemory() { platform::FatalError("insufficient virtual memory"); }

// A work vector of N elements; a failed allocation is the run-time's fatal error.
template <class T = double>
platform::Vector<T> WorkVector(int N) {
  try {
    return platform::Vector<T>(N);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

void CheckCount(const char* routine, int size, std::int64_t n) {
  if (n > size) platform::FatalError(std::string("count exceeds the array in ") + routine);
}

// A doubled mid-rank (a multiple of 0.5 doubled) as an integer: plus 0.5, truncated.
std::int64_t Doubled(double rank) { return static_cast<std::int64_t>(rank * 2.0 + 0.5); }

// P1 = COUNT / TOTAL and P2 = 2 P1, or 0.5 and 1.0 when the count is above half of all outcomes.
void PValues(double COUNT, double TOTAL, double& P1, double& P2) {
  const double HALF = TOTAL * 0.5;
  if (COUNT <= HALF) {
    P1 = COUNT / TOTAL;
    P2 = P1 * 2.0;
  } else {
    P1 = 0.5;
    P2 = 1.0;
  }
}

// The number of M-element subsets of the ascending mid-ranks RK(1..N) whose sum is at most S
// (M >= 1, the ranks of the tested sample among them).
//
// Adding the ranks one at a time, A_k[s] counts the k-subsets of the ranks added so far whose
// doubled sum is s; a rank with doubled value d adds A_{k-1}[s - d] to A_k[s]. Every cell is
// updated from the counts before the rank was added, once per rank, so the counts and their
// rounding are those of the in-place recursion over the sums in descending order. A cell is
// formed only where it can still be part of a counted subset: a k-subset after rank I needs
// M - k of the later ranks, at least the M - k smallest of them, within the doubled bound 2S.
// So row k covers the sums from the k smallest ranks to that bound, one width for all rows, in
// units of the common divisor of the doubled ranks.
double CountRankSubsets(const platform::Vector<double>& RK, int N, int M, double S) {
  const std::int64_t smax = static_cast<std::int64_t>(S + S + 0.5);
  // Ranks above S take no part in any counted subset; the ranks are ascending.
  int last = 0;
  std::int64_t g = 0;
  for (int i = 1; i <= N; ++i) {
    if (i > 1 && RK(i) > S) break;
    last = i;
    g = std::gcd(g, Doubled(RK(i)));
  }
  if (g < 1) g = 1;
  std::vector<std::int64_t> u(static_cast<std::size_t>(last) + 1, 0), pu(static_cast<std::size_t>(last) + 1, 0);
  for (int i = 1; i <= last; ++i) {
    u[i] = Doubled(RK(i)) / g;
    pu[i] = pu[i - 1] + u[i];
  }
  if (last < M) return 0.0;
  const std::int64_t top = smax / g;
  if (pu[M] > top) return 0.0;
  const std::int64_t width = top - pu[M] + 1;
  const std::int64_t rows = static_cast<std::int64_t>(M) + 1;
  if (width > static_cast<std::int64_t>(PTRDIFF_MAX / sizeof(double)) / rows) OutOfMemory();
  std::vector<double> table;
  try {
    table.assign(static_cast<std::size_t>(rows * width), 0.0);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  // Row k holds the sums pu[k] .. pu[k] + width - 1.
  auto row = [&](std::int64_t k) { return table.data() + k * width - pu[k]; };
  row(0)[0] = 1.0;

  for (int I = 1; I <= last; ++I) {
    const std::int64_t d = u[I];
    const std::int64_t kmax = std::min<std::int64_t>(I, M);
    const std::int64_t kmin = std::max<std::int64_t>(1, static_cast<std::int64_t>(M) - (last - I));
    for (std::int64_t k = kmax; k >= kmin; --k) {
      // The k-subsets after rank I still need the M - k smallest of the ranks after I.
      const std::int64_t hi = std::min(top - (pu[I + M - k] - pu[I]), pu[I] - pu[I - k]);
      const std::int64_t lo = pu[k - 1] + d;
      double* dst = row(k);
      const double* src = row(k - 1) - d;
      for (std::int64_t s = lo; s <= hi; ++s) dst[s] = dst[s] + src[s];
    }
  }
  double count = 0.0;
  const double* a = row(M);
  for (std::int64_t s = pu[M]; s <= top; ++s) count = count + a[s];
  return count;
}

}  // namespace

void RANK(const platform::Vector<double>& D, const int& N, const double& EPS, platform::Vector<double>& R) {
  if (N < 1) return;
  CheckCount("RANK", D.size(), N);
  CheckCount("RANK", R.size(), N);
  if (N == 1) {
    R(1) = 1.0;
    return;
  }
  platform::Vector<std::int32_t> IX = WorkVector<std::int32_t>(N);
  SORTLIB::SORTIX_R8(D, IX, N);
  std::int64_t I = 1;
  while (I <= N) {
    std::int64_t K = 0;
    for (std::int64_t J = I + 1; J <= N; ++J) {
      if (std::fabs(D(IX(static_cast<int>(I))) - D(IX(static_cast<int>(J)))) > EPS) break;
      ++K;
    }
    const double rank = static_cast<double>(I) + static_cast<double>(K) * 0.5;
    for (std::int64_t J = I; J <= I + K; ++J) R(IX(static_cast<int>(J))) = rank;
    I = I + K + 1;
  }
}

void WEXACT(const platform::Vector<double>& A, const int& NA, const platform::Vector<double>& B, const int& NB,
            const double& EPS, double& P1, double& P2) {
  P1 = 0.0;
  P2 = 0.0;
  if (NA < 1 || NB < 1) return;
  CheckCount("WEXACT", A.size(), NA);
  CheckCount("WEXACT", B.size(), NB);
  const std::int64_t n64 = static_cast<std::int64_t>(NA) + NB;
  if (n64 > INT_MAX) {
    P1 = P2 = kNaN;
    return;
  }
  const int N = static_cast<int>(n64);
  platform::Vector<double> C = WorkVector(N), RK = WorkVector(N);
  for (int i = 1; i <= NA; ++i) C(i) = A(i);
  for (int i = 1; i <= NB; ++i) C(NA + i) = B(i);
  RANK(C, N, EPS, RK);
  double R1 = 0.0, R2 = 0.0;
  for (int i = 1; i <= NA; ++i) R1 = R1 + RK(i);
  for (int i = NA + 1; i <= N; ++i) R2 = R2 + RK(i);
  double S;
  int M;
  if (R1 * static_cast<double>(NB) < R2 * static_cast<double>(NA)) {
    S = R1;
    M = NA;
  } else {
    S = R2;
    M = NB;
  }
  const double TOTAL = MATHLIB::ENUMCOMB(N, M);
  if (!std::isfinite(TOTAL)) {
    // More outcomes than a double holds: no p-value can be formed.
    P1 = P2 = kNaN;
    return;
  }
  SORTLIB::SORT_R8(RK, N);
  PValues(CountRankSubsets(RK, N, M, S), TOTAL, P1, P2);
}

void WPAIREXACT(const platform::Vector<double>& X, const platform::Vector<double>& Y, const int& N,
                const double& EPS, double& P1, double& P2) {
  P1 = 0.0;
  P2 = 0.0;
  if (N < 1) return;
  CheckCount("WPAIREXACT", X.size(), N);
  CheckCount("WPAIREXACT", Y.size(), N);
  platform::Vector<double> A = WorkVector(N), B = WorkVector(N);
  int NZ = 0, NPOS = 0;
  for (int i = 1; i <= N; ++i) {
    const double d = Y(i) - X(i);
    if (std::fabs(d) > 0.0) {
      ++NZ;
      A(NZ) = std::fabs(d);
      B(NZ) = d;
      if (d > 0.0) ++NPOS;
    }
  }
  if (NZ < 1) return;
  // The counts are kept scaled by 2^-I after I ranks (an exact scaling), so that 2^NZ need not be
  // a double; P1 = COUNT / 2^NZ is formed by scaling back.
  if (NPOS < 1 || NPOS == NZ) {
    P1 = std::ldexp(1.0, -NZ);
    P2 = P1 * 2.0;
    return;
  }
  platform::Vector<double> RK = WorkVector(NZ);
  RANK(A, NZ, EPS, RK);
  double TPOS = 0.0, TNEG = 0.0;
  for (int i = 1; i <= NZ; ++i) {
    if (B(i) > 0.0) TPOS = TPOS + RK(i);
  }
  for (int i = 1; i <= NZ; ++i) {
    if (!(B(i) > 0.0)) TNEG = TNEG + RK(i);
  }
  const double S = TPOS < TNEG ? TPOS : TNEG;
  SORTLIB::SORT_R8(RK, NZ);

  // Ranks above S never enter; the doubled ranks that do share the divisor g, and the sums are
  // held in units of g.
  int last = 1;
  std::int64_t g = Doubled(RK(1));
  for (int i = 2; i <= NZ && !(RK(i) > S); ++i) {
    last = i;
    g = std::gcd(g, Doubled(RK(i)));
  }
  const std::int64_t top = static_cast<std::int64_t>(S + S + 0.5) / g;
  std::vector<double> C;
  try {
    C.assign(static_cast<std::size_t>(top) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  double* c = C.data();
  const std::int64_t d1 = Doubled(RK(1)) / g;
  c[0] = 0.5;
  c[d1] = 0.5;
  std::int64_t scur = d1;
  for (int I = 2; I <= last; ++I) {
    const std::int64_t d = Doubled(RK(I)) / g;
    scur = std::min(scur + d, top);
    std::int64_t s = scur;
    // C(s) + C(s - d) for s descending reads only sums below the ones written so far; four at a
    // time when d >= 4.
    if (d >= 4) {
      for (; s - 3 >= d; s -= 4) {
        const double a0 = c[s - d], a1 = c[s - 1 - d], a2 = c[s - 2 - d], a3 = c[s - 3 - d];
        c[s] = (c[s] + a0) * 0.5;
        c[s - 1] = (c[s - 1] + a1) * 0.5;
        c[s - 2] = (c[s - 2] + a2) * 0.5;
        c[s - 3] = (c[s - 3] + a3) * 0.5;
      }
    }
    for (; s >= d; --s) c[s] = (c[s] + c[s - d]) * 0.5;
    for (; s >= 0; --s) c[s] = c[s] * 0.5;
  }
  double COUNT = 0.0;
  for (std::int64_t s = 0; s <= top; ++s) COUNT = COUNT + c[s];
  // COUNT holds the true count times 2^-last; 2^NZ outcomes in all.
  if (COUNT <= std::ldexp(0.5, NZ - last)) {
    P1 = std::ldexp(COUNT, last - NZ);
    P2 = P1 * 2.0;
  } else {
    P1 = 0.5;
    P2 = 1.0;
  }
}

namespace {

// The partial outcomes over some columns, by item count: group g (g = 1..G) holds the entries
// with item count g - 1, E[MP[g - 1] .. MP[g] - 1], in ascending partial rank sum. An entry takes
// items from those columns with weight a (the number of ways, the product of the binomial
// coefficients of the columns) and partial rank sum x.
struct PartialTable {
  struct Entry {
    double x, a;
  };
  std::vector<Entry> E;
  std::vector<std::size_t> MP;
  std::int32_t G = 0;
};

// REST[r] = the least rank sum of r items from the columns not in USED, column j giving at most
// NT(j) - 1 items, the lowest mid-ranks first; +infinity where those columns hold fewer than r.
void LeastRest(const std::vector<bool>& USED, const std::vector<double>& RK,
               const std::vector<std::int32_t>& NT, std::int32_t M, std::vector<double>& REST) {
  REST.assign(static_cast<std::size_t>(M) + 1, std::numeric_limits<double>::infinity());
  REST[0] = 0.0;
  std::int64_t r = 0;
  double sum = 0.0;
  for (std::size_t j = 1; j < NT.size() && r < M; ++j) {  // the mid-ranks ascend with j
    if (USED[j]) continue;
    for (std::int32_t x = 1; x < NT[j] && r < M; ++x) {
      sum = sum + RK[j];
      REST[static_cast<std::size_t>(++r)] = sum;
    }
  }
}

// Lists the partial outcomes over the columns COLS(1..NCOLS), starting from the one outcome that
// takes nothing, that can still become a counted outcome: item count at most M, and a partial
// rank sum that the columns not taken yet can complete to M items within S. Taking v - 1 items
// from column c moves the entries of item count y to y + v - 1, their sums up by (v - 1) RK(c)
// and their weights times (C(c) choose v - 1); each group of the next table gathers those runs
// (each run ends at its first sum beyond the bound) and orders them by partial rank sum.
void BuildTable(const platform::Vector<std::int32_t>& COLS, std::int32_t NCOLS,
                const std::vector<std::int64_t>& C, const std::vector<double>& RK,
                const std::vector<std::int32_t>& NT, double S, std::int32_t M,
                std::vector<bool>& USED, platform::Vector<double>& BIN, PartialTable& t) {
  t.E.assign(1, {0.0, 1.0});
  t.MP = {0, 1};
  t.G = 1;
  std::vector<double> rest;
  PartialTable next;
  for (std::int32_t k = 1; k <= NCOLS; ++k) {
    const std::int32_t c = COLS(k);
    USED[static_cast<std::size_t>(c)] = true;
    LeastRest(USED, RK, NT, M, rest);
    MATHLIB::BINOMC(static_cast<std::int32_t>(C[c]), BIN);
    const std::int32_t groups = std::min<std::int32_t>(t.G + NT[c] - 1, M + 1);
    // Each run of group g: v - 1 items from column c, the others from group g - (v - 1) so far.
    auto runs = [&](std::int32_t g, auto&& take) {
      const double limit = S - rest[static_cast<std::size_t>(M - (g - 1))];
      double q = 0.0;
      for (std::int32_t v = 1; v <= NT[c] && v <= g; ++v, q = q + RK[c]) {
        const std::int32_t from = g - (v - 1);
        if (from > t.G) continue;
        for (std::size_t e = t.MP[from - 1]; e < t.MP[from]; ++e) {
          const double s = q + t.E[e].x;
          if (s > limit) break;
          take(s, e, v);
        }
      }
    };
    // Counted first, so that the table is allocated once at its size.
    std::size_t size = 0;
    for (std::int32_t g = 1; g <= groups; ++g) runs(g, [&](double, std::size_t, std::int32_t) { ++size; });
    next.E.clear();
    next.E.reserve(size);
    next.MP.assign(1, 0);
    std::vector<std::size_t> bounds, merged;
    const auto byX = [](const PartialTable::Entry& l, const PartialTable::Entry& r) { return l.x < r.x; };
    for (std::int32_t g = 1; g <= groups; ++g) {
      // Each run ascends already: merge them pairwise.
      bounds.assign(1, next.E.size());
      std::int32_t vlast = 0;
      runs(g, [&](double s, std::size_t e, std::int32_t v) {
        if (v != vlast) {
          if (next.E.size() > bounds.back()) bounds.push_back(next.E.size());
          vlast = v;
        }
        next.E.push_back({s, t.E[e].a * BIN(v)});
      });
      if (next.E.size() > bounds.back()) bounds.push_back(next.E.size());
      while (bounds.size() > 2) {
        merged.assign(1, bounds[0]);
        const std::size_t runsNow = bounds.size() - 1;
        for (std::size_t i = 0; i + 1 < runsNow; i += 2) {
          const auto b = next.E.begin();
          std::inplace_merge(b + static_cast<std::ptrdiff_t>(bounds[i]), b + static_cast<std::ptrdiff_t>(bounds[i + 1]),
                             b + static_cast<std::ptrdiff_t>(bounds[i + 2]), byX);
          merged.push_back(bounds[i + 2]);
        }
        if (runsNow % 2 == 1) merged.push_back(bounds[runsNow]);
        bounds.swap(merged);
      }
      next.MP.push_back(next.E.size());
    }
    next.G = groups;
    std::swap(t, next);
  }
}

}  // namespace

void WEXACTC(const platform::MatrixView<std::int32_t>& D, const int& NR, const int& NC, double& P1, double& P2) {
  P1 = 0.0;
  P2 = 0.0;
  if (NR != 2 || NC < 2) return;
  if (D.rows() < NR || D.cols() < NC) platform::FatalError("count exceeds the array in WEXACTC");
  std::int64_t R[3] = {0, 0, 0};
  std::vector<std::int64_t> C(static_cast<std::size_t>(NC) + 1, 0);
  for (int j = 1; j <= NC; ++j) {
    for (int i = 1; i <= 2; ++i) {
      if (D(i, j) < 0) {
        // Negative counts are not a table: no p-value.
        P1 = P2 = kNaN;
        return;
      }
      R[i] += D(i, j);
      C[j] += D(i, j);
    }
  }
  if (R[1] + R[2] >= INT_MAX) {
    P1 = P2 = kNaN;
    return;
  }
  // Mid-rank of each column when the items are lined up column by column.
  std::vector<double> RK(static_cast<std::size_t>(NC) + 1, 0.0);
  std::int64_t T = 0;
  for (int j = 1; j <= NC; ++j) {
    RK[j] = static_cast<double>(T) + static_cast<double>(C[j] + 1) * 0.5;
    T = T + C[j];
  }
  const std::int32_t N = static_cast<std::int32_t>(T);
  double W[3] = {0.0, 0.0, 0.0};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= NC; ++j) W[i] = W[i] + static_cast<double>(D(i, j)) * RK[j];
  // The row with the lower mean rank is tested (row 1 on equality).
  const int tested = W[1] * static_cast<double>(R[2]) > W[2] * static_cast<double>(R[1]) ? 2 : 1;
  const double S = W[tested];
  const std::int32_t M = static_cast<std::int32_t>(R[tested]);
  const double TOTAL = MATHLIB::ENUMCOMB(N, M);
  if (!std::isfinite(TOTAL)) {
    // More outcomes than a double holds: no p-value can be formed.
    P1 = P2 = kNaN;
    return;
  }
  // Choices of each column: 0 .. NT - 1 items, within the column total, M and S.
  platform::Vector<std::int32_t> NTV(NC);
  std::vector<std::int32_t> NT(static_cast<std::size_t>(NC) + 1, 1);
  for (int j = 1; j <= NC; ++j) {
    const double most = std::min({std::trunc(S / RK[j]), static_cast<double>(M), static_cast<double>(C[j])});
    NT[j] = static_cast<std::int32_t>(most) + 1;
    NTV(j) = NT[j];
  }
  platform::Vector<std::int32_t> JX1(NC), JX2(NC);
  std::int32_t NA = 0, NB = 0;
  MATHLIB::MINPRODSPLIT(NTV, NC, JX1, NA, JX2, NB);
  if (NA < 1 || NB < 1) {
    // The product of the numbers of choices is beyond the double range: no split, no count.
    P1 = P2 = kNaN;
    return;
  }

  // Table 1 over the columns of group 1 but its last, table 2 over group 2. The outcomes of
  // table 1 with the last column are joined to table 2 as they are formed: the entries of table 2
  // that complete one within S are a leading run of the group with the remaining item count,
  // found by bisection, and their weights are summed along each group beforehand (in extended
  // precision, and the count too). Adding every product of weights on its own would round once
  // per pair of entries, billions of times on tables of a few hundred items, and leave errors of
  // 1e-9 in the count.
  PartialTable t1, t2;
  platform::Vector<double> BIN;
  try {
    BIN.assign(N + 1);
    std::vector<bool> used(static_cast<std::size_t>(NC) + 1, false);
    BuildTable(JX2, NB, C, RK, NT, S, M, used, BIN, t2);
    used.assign(static_cast<std::size_t>(NC) + 1, false);
    BuildTable(JX1, NA - 1, C, RK, NT, S, M, used, BIN, t1);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  for (std::int32_t g = 1; g <= t2.G; ++g) {
    long double sum = 0.0L;
    for (std::size_t q = t2.MP[g - 1]; q < t2.MP[g]; ++q) {
      sum += static_cast<long double>(t2.E[q].a);
      t2.E[q].a = static_cast<double>(sum);  // from here on, the weight of the run up to q
    }
  }
  const std::int32_t last = JX1(NA);
  MATHLIB::BINOMC(static_cast<std::int32_t>(C[last]), BIN);
  long double count = 0.0L;
  for (std::int32_t g = 1; g <= t1.G; ++g) {
    double q = 0.0;
    for (std::int32_t v = 1; v <= NT[last]; ++v, q = q + RK[last]) {
      const std::int32_t y = (g - 1) + (v - 1);
      if (y > M) break;
      const std::int32_t g2 = M - y + 1;  // table 2 supplies the other M - y items
      if (g2 > t2.G) continue;
      const auto from = t2.E.begin() + static_cast<std::ptrdiff_t>(t2.MP[g2 - 1]);
      auto end = t2.E.begin() + static_cast<std::ptrdiff_t>(t2.MP[g2]);
      const double weight = BIN(v);
      // The entries of group g ascend in partial rank sum, so the runs of table 2 shorten.
      for (std::size_t e = t1.MP[g - 1]; e < t1.MP[g] && end != from; ++e) {
        const double bound = S - (q + t1.E[e].x);
        if ((end - 1)->x > bound) {
          // The run ends at the first entry above the bound: found by doubling steps back from
          // where it ended before, then bisection.
          auto above = end - 1;
          std::ptrdiff_t step = 1;
          while (above - from > step && (above - step)->x > bound) {
            above -= step;
            step *= 2;
          }
          const auto start = above - from > step ? above - step : from;
          end = std::upper_bound(start, above, bound, [](double b, const PartialTable::Entry& r) { return b < r.x; });
          if (end == from) break;
        }
        count += static_cast<long double>(t1.E[e].a * weight) * static_cast<long double>((end - 1)->a);
      }
    }
  }
  const double COUNT = static_cast<double>(count);
  PValues(COUNT, TOTAL, P1, P2);
}

}  // namespace STATLIB
