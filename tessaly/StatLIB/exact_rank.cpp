// Mid-ranks and the exact rank tests: the two-sample rank-sum test, the signed-rank test and the
// rank-sum test of a two-row table of ordered columns. Every count is a double, exact while it
// stays below 2^53; the counts are summed in the order that fixes their rounding beyond that.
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
  platform::Vector<std::int32_t> IX(N);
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
  platform::Vector<double> C, RK;
  try {
    C.assign(N);
    RK.assign(N);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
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
  platform::Vector<double> A, B;
  try {
    A.assign(N);
    B.assign(N);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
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
  platform::Vector<double> RK;
  try {
    RK.assign(NZ);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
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

// The partial outcomes over one group of columns: entry e takes items from the group's columns
// with weight A[e] (the number of ways), partial rank sum X[e] and item count Y[e]. IX lists the
// entries (1-based) by item count and, within one, by partial rank sum; the entries with item
// count g - 1 are IX(MP[g - 1] + 1 .. MP[g]), g = 1..G.
struct PartialTable {
  std::vector<double> A, X;
  std::vector<std::int32_t> Y, IX, MP;
  std::int32_t G = 0;
};

void AddEntry(PartialTable& t, double a, double x, std::int32_t y) {
  if (t.A.size() >= static_cast<std::size_t>(INT_MAX - 1)) OutOfMemory();
  t.A.push_back(a);
  t.X.push_back(x);
  t.Y.push_back(y);
}

// Lists every partial outcome over the columns COLS(1..NCOLS) in turn whose item count is at
// most M and partial rank sum at most S; after each column but the first the entries are
// ordered anew and regrouped by item count.
void BuildTable(const platform::Vector<std::int32_t>& COLS, std::int32_t NCOLS,
                const std::vector<std::int64_t>& C, const std::vector<double>& RK,
                const std::vector<std::int32_t>& NT, double S, std::int32_t M,
                platform::Vector<double>& BIN, PartialTable& t) {
  const std::int32_t first = COLS(1);
  MATHLIB::BINOMC(static_cast<std::int32_t>(C[first]), BIN);
  double x = 0.0;
  for (std::int32_t v = 1; v <= NT[first]; ++v) {
    AddEntry(t, BIN(v), x, v - 1);
    x = x + RK[first];
  }
  const std::int32_t L = NT[first];
  t.IX.resize(static_cast<std::size_t>(L));
  t.MP.assign(static_cast<std::size_t>(L) + 1, 0);
  for (std::int32_t v = 1; v <= L; ++v) {
    t.IX[v - 1] = v;
    t.MP[v] = v;
  }
  t.G = L;

  for (std::int32_t k = 2; k <= NCOLS; ++k) {
    const std::int32_t c = COLS(k);
    MATHLIB::BINOMC(static_cast<std::int32_t>(C[c]), BIN);
    double q = RK[c];
    for (std::int32_t v = 2; v <= NT[c]; ++v) {
      for (std::int32_t g = 1; g <= t.G; ++g) {
        const std::int32_t y = (g - 1) + (v - 1);
        if (y > M) break;
        for (std::int32_t p = t.MP[g - 1] + 1; p <= t.MP[g]; ++p) {
          const std::int32_t e = t.IX[p - 1];
          const double s = q + t.X[e - 1];
          if (s > S) break;
          AddEntry(t, t.A[e - 1] * BIN(v), s, y);
        }
      }
      q = q + RK[c];
    }
    // Order by item count, then partial rank sum: the order of the sort key Y * SCALE + X with
    // SCALE above every partial rank sum, compared without forming the key.
    const std::int32_t n = static_cast<std::int32_t>(t.A.size());
    t.IX.resize(static_cast<std::size_t>(n));
    SORTLIB::ShellSortIndex(t.IX.data(), n, [&](std::int32_t a, std::int32_t b) {
      const std::int32_t ya = t.Y[a - 1], yb = t.Y[b - 1];
      return ya > yb || (ya == yb && t.X[a - 1] > t.X[b - 1]);
    });
    t.G = 0;
    t.MP.assign(static_cast<std::size_t>(M) + 2, 0);
    for (std::int32_t i = 1; i <= n - 1; ++i) {
      if (t.Y[t.IX[i - 1] - 1] != t.Y[t.IX[i] - 1]) t.MP[++t.G] = i;
    }
    t.MP[++t.G] = n;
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
  if (R[1] + R[2] > INT_MAX) {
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

  PartialTable t1, t2;
  try {
    platform::Vector<double> BIN(N + 1);
    BuildTable(JX1, NA, C, RK, NT, S, M, BIN, t1);
    BuildTable(JX2, NB, C, RK, NT, S, M, BIN, t2);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }

  // Join the groups whose item counts add up to M, each scan of table 2 in ascending partial sums.
  double COUNT = 0.0;
  for (std::int32_t g1 = std::max(1, M - t2.G + 2); g1 <= t1.G; ++g1) {
    const std::int32_t g2 = M - g1 + 2;
    for (std::int32_t p = t1.MP[g1 - 1] + 1; p <= t1.MP[g1]; ++p) {
      const std::int32_t a = t1.IX[p - 1];
      const double xa = t1.X[a - 1], wa = t1.A[a - 1];
      for (std::int32_t q = t2.MP[g2 - 1] + 1; q <= t2.MP[g2]; ++q) {
        const std::int32_t b = t2.IX[q - 1];
        if (xa + t2.X[b - 1] > S) break;
        COUNT = COUNT + wa * t2.A[b - 1];
      }
    }
  }
  PValues(COUNT, TOTAL, P1, P2);
}

}  // namespace STATLIB
