// The symmetric eigen solver EIGRS and the Kronecker product KRON.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "platform/fatal.h"
#include "platform/terminal.h"
#include "tessaly/MatrixLib/MatrixLib.h"

namespace MATRIXLIB {

namespace {

// A free-format record on the window: a leading blank, texts as they are, integers right-aligned
// in twelve places.
std::string FreeFormatInteger(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%12d", v);
  return buf;
}

void FreeFormatLine(const std::string& text) { platform::Window().Line(" " + text); }

constexpr double kTinyPivot = 1.0e-30;
constexpr double kClusterTolerance = 1.0e-6;
constexpr double kDefaultEps = 1.0e-6;
// More halvings than any interval of doubles needs before it can no longer be split.
constexpr int kMaxHalvings = 2200;

bool Finite(double x) { return std::isfinite(x); }

// The pseudo-random components of a starting vector: x <- 48828125 x mod 2^31, u = x * 4.656613e-10.
class StartingSequence {
 public:
  double Next() {
    state_ = (state_ * 48828125) % (std::int64_t{1} << 31);
    return static_cast<double>(state_) * 4.656613e-10;
  }

 private:
  std::int64_t state_ = 584287;
};

// The number of eigenvalues of the tridiagonal matrix (diagonal d, squared off-diagonal b2) at
// or above x (largest = true), else below x. A zero pivot skips the next term.
int SturmCount(const platform::Vector<double>& d, const platform::Vector<double>& b2, int N,
               double x, bool largest) {
  int count = 0;
  int i = 1;
  double q = d(1) - x;
  for (;;) {
    if (q >= 0.0) ++count;
    if (q == 0.0) {
      i += 2;
      if (i > N) break;
      q = d(i) - x;
      continue;
    }
    ++i;
    if (i > N) break;
    q = (d(i) - x) - b2(i - 1) / q;
  }
  return largest ? count : N - count;
}

// |M| and |NV| of the most negative integer would not fit: such counts are invalid anyway.
std::int64_t Magnitude(int v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

bool ValidArguments(int N, int M, int NV) {
  const std::int64_t m64 = Magnitude(M), nv64 = Magnitude(NV);
  return !(m64 == 0 || m64 > N || m64 < nv64 || N < 2);
}

// Entries of the lower triangle up to this magnitude (and down to its reciprocal) keep the sums
// of squares of the reduction, of the bisection and of the closed form of order 2 within the
// double range; beyond it the matrix is solved scaled by a power of two.
constexpr int kSafeExponent = 400;

// The power of two e that brings the largest entry of the lower triangle into [1, 2) when that
// entry lies outside [2^-kSafeExponent, 2^kSafeExponent]; 0 otherwise, and for a zero matrix or
// one that is not finite.
int ScaleExponent(const platform::MatrixView<double>& A, int N) {
  double largest = 0.0;
  for (int j = 1; j <= N; ++j)
    for (int i = j; i <= N; ++i) {
      if (!Finite(A(i, j))) return 0;
      largest = std::fmax(largest, std::fabs(A(i, j)));
    }
  if (largest == 0.0) return 0;
  const int e = std::ilogb(largest);
  return (e > kSafeExponent || e < -kSafeExponent) ? e : 0;
}

void SolveInRange(platform::MatrixView<double> A, int N, int M, int NV, double& EPS,
                  platform::Vector<double>& E, platform::MatrixView<double> V, int& IERR) {
  const std::int64_t m64 = Magnitude(M), nv64 = Magnitude(NV);
  if (!ValidArguments(N, M, NV)) {
    FreeFormatLine("(SUBR. EIGRS) INVALID ARGUMENT. " + FreeFormatInteger(NV) + ", " +
                   FreeFormatInteger(M) + ", " + FreeFormatInteger(N));
    IERR = 2;
    return;
  }
  const int m = static_cast<int>(m64);
  const int nv = static_cast<int>(nv64);
  if (EPS < 0.0) EPS = kDefaultEps;
  const bool largest = M > 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto not_a_result = [&] {
    for (int k = 1; k <= m; ++k) E(k) = nan;
    for (int k = 1; k <= nv; ++k)
      for (int i = 1; i <= N; ++i) V(i, k) = nan;
  };
  for (int j = 1; j <= N; ++j)
    for (int i = j; i <= N; ++i)
      if (!Finite(A(i, j))) {
        not_a_result();
        return;
      }

  // Work storage: the tridiagonal matrix (diagonal d, off-diagonal b with b(N) = 0), the squares
  // of b, the reduction's p, and the factor of T - E(k) I (pivots and two superdiagonals).
  platform::Vector<double> b, d, b2, p, pivot, sup1, sup2;
  try {
    for (platform::Vector<double>* w : {&b, &d, &b2, &p, &pivot, &sup1, &sup2}) w->assign(N, 0.0);
  } catch (const std::bad_alloc&) {
    platform::FatalError("insufficient virtual memory");
  }
  double tol1 = 0.0;
  if (N == 2) {
    // Closed form.
    b(1) = A(2, 1);
    d(1) = A(1, 1);
    d(2) = A(2, 2);
    const double h = (A(1, 1) + A(2, 2)) * 0.5;
    const double c = A(1, 1) * A(2, 2) - A(2, 1) * A(2, 1);
    double disc = h * h - c;
    if (disc < 0.0) disc = 0.0;  // rounding only: the roots of a symmetric matrix are real
    double s = std::fabs(h) + std::sqrt(disc);
    if (h < 0.0) s = 0.0 - s;
    const double other = s == 0.0 ? 0.0 : c / s;
    const double big = h >= 0.0 ? s : other;
    const double small = h >= 0.0 ? other : s;
    E(1) = largest ? big : small;
    if (m == 2) E(2) = largest ? small : big;
    const double r = std::fmax(std::fabs(d(1)) + std::fabs(b(1)), std::fabs(b(1)) + std::fabs(d(2)));
    tol1 = r * kClusterTolerance;
    if (!Finite(E(1)) || (m == 2 && !Finite(E(2)))) {
      not_a_result();
      return;
    }
  } else {
    // Householder tridiagonalisation of the lower triangle.
    for (int k = 1; k <= N - 2; ++k) {
      double sigma = 0.0;
      for (int i = k + 1; i <= N; ++i) sigma += A(i, k) * A(i, k);
      b(k) = 0.0;
      if (sigma == 0.0) continue;
      double t = std::sqrt(sigma);
      if (A(k + 1, k) < 0.0) t = 0.0 - t;
      b(k) = 0.0 - t;
      const double g = 1.0 / (sigma + A(k + 1, k) * t);
      A(k + 1, k) = A(k + 1, k) + t;
      // p = g * A u, from the lower triangle.
      for (int j = k + 1; j <= N; ++j) {
        double sum = 0.0;
        for (int i = k + 1; i <= j; ++i) sum += A(j, i) * A(i, k);
        for (int i = j + 1; i <= N; ++i) sum += A(i, j) * A(i, k);
        p(j) = g * sum;
      }
      double up = 0.0;
      for (int j = k + 1; j <= N; ++j) up += A(j, k) * p(j);
      const double kk = up * 0.5 * g;
      for (int j = k + 1; j <= N; ++j) p(j) = p(j) - kk * A(j, k);
      for (int j = k + 1; j <= N; ++j)
        for (int i = j; i <= N; ++i) A(i, j) = (A(i, j) - A(i, k) * p(j)) - p(i) * A(j, k);
    }
    b(N - 1) = A(N, N - 1);
    for (int i = 1; i <= N; ++i) d(i) = A(i, i);

    // Bound of the spectrum.
    double r = std::fmax(std::fabs(d(1)) + std::fabs(b(1)), std::fabs(b(N - 1)) + std::fabs(d(N)));
    for (int i = 2; i <= N - 1; ++i) r = std::fmax(r, std::fabs(b(i - 1)) + std::fabs(d(i)) + std::fabs(b(i)));
    bool finite = Finite(r);
    for (int i = 1; i <= N; ++i) finite = finite && Finite(d(i)) && Finite(b(i));
    if (!finite) {
      not_a_result();
      return;
    }
    tol1 = r * kClusterTolerance;
    const double tol2 = r * EPS;
    for (int i = 1; i <= N - 1; ++i) b2(i) = b(i) * b(i);

    // Bisection: E(k) is the near bound, y the far bound, carried from one eigenvalue to the next.
    if (!largest) r = 0.0 - r;
    double y = r;
    for (int k = 1; k <= m; ++k) E(k) = 0.0 - r;
    for (int k = 1; k <= m; ++k) {
      double z = E(k);
      double x = (z + y) * 0.5;
      for (int halving = 0; halving < kMaxHalvings && !(std::fabs(z - y) <= tol2); ++halving) {
        if (x == z || x == y) break;
        const int count = SturmCount(d, b2, N, x, largest);
        if (count < k) {
          y = x;
        } else {
          z = x;
          for (int i = k; i <= (count < m ? count : m); ++i) E(i) = x;
        }
        x = (z + y) * 0.5;
      }
      E(k) = x;
    }
  }
  if (NV == 0) return;

  // Inverse iteration on the tridiagonal matrix: one solve with the upper triangular factor of
  // T - E(k) I, from the all-ones vector or, for an eigenvalue close to the one before, from the
  // pseudo-random sequence.
  StartingSequence sequence;
  auto continues_cluster = [&](int k) { return k >= 2 && std::fabs(E(k) - E(k - 1)) < tol1; };
  for (int k = 1; k <= nv; ++k) {
    for (int i = 1; i <= N; ++i) {
      pivot(i) = d(i) - E(k);
      sup1(i) = b(i);
      sup2(i) = 0.0;
      V(i, k) = 1.0;
    }
    for (int i = 1; i <= N - 1; ++i) {
      const double next_b = b(i + 1);  // b(N) = 0
      if (std::fabs(pivot(i)) < std::fabs(b(i))) {
        // Interchange rows i and i + 1.
        const double mu = pivot(i) / b(i);
        const double old_sup = sup1(i);
        pivot(i) = b(i);
        sup1(i) = pivot(i + 1);
        sup2(i) = next_b;
        pivot(i + 1) = old_sup - mu * sup1(i);
        sup1(i + 1) = 0.0 - mu * sup2(i);
      } else {
        if (pivot(i) == 0.0) pivot(i) = kTinyPivot;
        const double mu = b(i) / pivot(i);
        pivot(i + 1) = pivot(i + 1) - mu * sup1(i);
        sup2(i) = 0.0;
      }
    }
    if (pivot(N) == 0.0) pivot(N) = kTinyPivot;
    if (continues_cluster(k))
      for (int i = 1; i <= N; ++i) V(i, k) = sequence.Next();
    V(N, k) = V(N, k) / pivot(N);
    V(N - 1, k) = (V(N - 1, k) - sup1(N - 1) * V(N, k)) / pivot(N - 1);
    for (int i = N - 2; i >= 1; --i)
      V(i, k) = ((V(i, k) - sup1(i) * V(i + 1, k)) - sup2(i) * V(i + 2, k)) / pivot(i);
  }

  // Back through the reflections, the last first.
  if (N >= 3) {
    for (int i = N - 2; i >= 1; --i) {
      const double w = (0.0 - b(i)) * A(i + 1, i);
      if (w == 0.0) continue;
      for (int k = 1; k <= nv; ++k) {
        double sum = 0.0;
        for (int j = i + 1; j <= N; ++j) sum += A(j, i) * V(j, k);
        const double gamma = (1.0 / w) * sum;
        for (int j = i + 1; j <= N; ++j) V(j, k) = V(j, k) - gamma * A(j, i);
      }
    }
  }

  // Largest component 1: a division by it leaves no component above 1 in magnitude.
  for (int k = 1; k <= nv; ++k) {
    int big = 1;
    for (int i = 2; i <= N; ++i)
      if (std::fabs(V(i, k)) > std::fabs(V(big, k))) big = i;
    const double f = V(big, k);
    if (f == 0.0) continue;
    for (int i = 1; i <= N; ++i) V(i, k) = V(i, k) / f;
  }
  if (NV < 0) return;

  // Orthonormal: each vector against the earlier ones of its cluster, then unit length.
  int first = 1;
  for (int k = 1; k <= nv; ++k) {
    if (!continues_cluster(k)) {
      first = k;
    } else {
      for (int j = first; j < k; ++j) {
        double dot = 0.0;
        for (int i = 1; i <= N; ++i) dot += V(i, j) * V(i, k);
        for (int i = 1; i <= N; ++i) V(i, k) = V(i, k) - dot * V(i, j);
      }
    }
    double s = 0.0;
    for (int i = 1; i <= N; ++i) s += V(i, k) * V(i, k);
    if (s == 0.0) continue;
    const double f = std::sqrt(1.0 / s);
    for (int i = 1; i <= N; ++i) V(i, k) = V(i, k) * f;
  }
}

}  // namespace

void EIGRS(platform::MatrixView<double> A, int N, int M, int NV, double& EPS,
           platform::Vector<double>& E, platform::MatrixView<double> V, int& IERR) {
  const int e = ValidArguments(N, M, NV) ? ScaleExponent(A, N) : 0;
  if (e == 0) {
    SolveInRange(A, N, M, NV, EPS, E, V, IERR);
    return;
  }
  // The eigenvalues of 2^-e A are those of A times 2^-e, and its eigenvectors are A's: solve that
  // matrix and scale the values (and, from order 3 on, the reduction left in A) back. Entries
  // below 2^-1022 of the largest one lose digits on the way, far below its rounding.
  platform::Matrix<double> scaled;
  try {
    scaled.assign(N, N, 0.0);
  } catch (const std::bad_alloc&) {
    platform::FatalError("insufficient virtual memory");
  }
  for (int j = 1; j <= N; ++j)
    for (int i = j; i <= N; ++i) scaled(i, j) = std::ldexp(A(i, j), -e);
  SolveInRange(scaled.view(), N, M, NV, EPS, E, V, IERR);
  const int m = static_cast<int>(Magnitude(M));
  for (int k = 1; k <= m; ++k) E(k) = std::ldexp(E(k), e);
  if (N >= 3)
    for (int j = 1; j <= N; ++j)
      for (int i = j; i <= N; ++i) A(i, j) = std::ldexp(scaled(i, j), e);
}

void KRON(platform::MatrixView<double> A, platform::MatrixView<double> B,
          platform::MatrixView<double> K) {
  auto extent = [](int e) { return static_cast<std::int64_t>(e > 0 ? e : 0); };
  const std::int64_t ma = extent(A.rows()), na = extent(A.cols());
  const std::int64_t mb = extent(B.rows()), nb = extent(B.cols());
  if (extent(K.rows()) != ma * mb || extent(K.cols()) != na * nb) {
    FreeFormatLine("K has invalid size");
    return;
  }
  // The sizes of K are 32-bit extents, so every position below fits.
  for (int j = 1; j <= na; ++j)
    for (int i = 1; i <= ma; ++i) {
      const double a = A(i, j);
      const int row0 = static_cast<int>((i - 1) * mb), col0 = static_cast<int>((j - 1) * nb);
      for (int q = 1; q <= nb; ++q)
        for (int p = 1; p <= mb; ++p) K(row0 + p, col0 + q) = a * B(p, q);
    }
}

}  // namespace MATRIXLIB
