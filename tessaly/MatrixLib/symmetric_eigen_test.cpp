// EIGRS against closed forms and the reference LAPACK (dsyevr), and KRON against its definition
// and the mixed-product rule (A (x) B)(C (x) D) = (AC) (x) (BD).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/lapack.h"
#include "tessaly/MatrixLib/MatrixLib.h"

namespace {

using platform::Matrix;
using platform::Vector;
using MATRIXLIB::EIGRS;
using MATRIXLIB::KRON;

// Quiet NaN: it marks upper triangles that must not be read and fills results before a call, so a
// read of such an entry, or an entry left unwritten, shows up as NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a rows x cols matrix from v listed row by row, with 1-based indices, so v needs at least
// rows * cols values; FromRows(2, 2, {1, 2, 3, 4}) gives a(1, 2) = 2 and a(2, 1) = 3.
Matrix<double> FromRows(int rows, int cols, const std::vector<double>& v) {
  Matrix<double> a(rows, cols);
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) a(i, j) = v[static_cast<std::size_t>((i - 1) * cols + (j - 1))];
  return a;
}

// One generator for the whole program with a fixed seed, so the draws repeat from run to run as
// long as the tests run in the same order.
std::mt19937_64& Rng() {
  static std::mt19937_64 g(20261215);
  return g;
}
double Uniform(double lo, double hi) {
  // Keeps the top 53 bits of a 64-bit draw and scales them by 2^-53, giving a multiple of 2^-53 in
  // [0, 1); the result lies in [lo, hi), e.g. a fraction of 0.75 gives 0.5 for Uniform(-1, 1).
  return lo + (hi - lo) * (static_cast<double>(Rng()() >> 11) * 0x1.0p-53);
}

// Each lower-triangle entry is drawn once and mirrored, so the matrix is exactly symmetric with
// entries in [-1, 1).
Matrix<double> RandomSymmetric(int n) {
  Matrix<double> a(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) a(i, j) = a(j, i) = Uniform(-1, 1);
  return a;
}

// A random orthogonal matrix (Gram-Schmidt of a random one, twice for accuracy).
Matrix<double> RandomOrthogonal(int n) {
  Matrix<double> q(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) q(i, j) = Uniform(-1, 1);
  // Each column j loses its projection on every earlier, already normalized column, each dot
  // product using the partly updated column; the second pass removes what rounding left after the
  // first, and the column is normalized at the end of each pass.
  for (int j = 1; j <= n; ++j)
    for (int pass = 0; pass < 2; ++pass) {
      for (int l = 1; l < j; ++l) {
        double dot = 0;
        for (int i = 1; i <= n; ++i) dot += q(i, l) * q(i, j);
        for (int i = 1; i <= n; ++i) q(i, j) -= dot * q(i, l);
      }
      double s = 0;
      for (int i = 1; i <= n; ++i) s += q(i, j) * q(i, j);
      for (int i = 1; i <= n; ++i) q(i, j) /= std::sqrt(s);
    }
  return q;
}

// Q diag(lambda) Q^T.
Matrix<double> WithSpectrum(const std::vector<double>& lambda) {
  const int n = static_cast<int>(lambda.size());
  const Matrix<double> q = RandomOrthogonal(n);
  Matrix<double> a(n, n, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int l = 1; l <= n; ++l) a(i, j) += q(i, l) * lambda[static_cast<std::size_t>(l - 1)] * q(j, l);
  // a(i, j) and a(j, i) multiply the same factors in another order and may round differently, so
  // the lower triangle is copied over the upper to make the matrix exactly symmetric.
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i) a(j, i) = a(i, j);
  return a;
}

struct Solution {
  Vector<double> e;
  Matrix<double> v;
  // Starts at -99 so a test can check that a successful call leaves ierr unwritten.
  int ierr = -99;
  // The tolerance as passed in; the call may replace it, and tests read the replaced value back.
  double eps = 0.0;
  // Everything the call printed to stdout.
  std::string window;
};

Solution Solve(Matrix<double> a, int n, int m, int nv, double eps) {
  Solution s;
  // e holds |m| entries and v is n x |nv| (each at least 1), both prefilled with -77 so entries
  // the call does not write stand out.
  s.e.assign(std::max(1, std::abs(m)), -77.0);
  s.v.assign(std::max(1, n), std::max(1, std::abs(nv)), -77.0);
  s.eps = eps;
  // Output is captured so tests can require that a valid call prints nothing.
  testing::internal::CaptureStdout();
  EIGRS(a.view(), n, m, nv, s.eps, s.e, s.v.view(), s.ierr);
  s.window = testing::internal::GetCapturedStdout();
  return s;
}

// All eigenvalues (ascending) and orthonormal eigenvectors of LAPACK dsyevr, lower triangle.
struct Reference {
  std::vector<double> w;
  Matrix<double> z;
};

Reference Lapack(Matrix<double> a) {
  const int n = a.rows(), ld = a.ld();
  Reference ref;
  ref.w.resize(static_cast<std::size_t>(n));
  ref.z.assign(n, n);
  // Range "A" asks for every eigenvalue, so the bounds vl, vu, il and iu are not used.
  const double vl = 0, vu = 0, abstol = 0;
  const int il = 0, iu = 0;
  // lwork = liwork = -1 makes the first call a workspace query: it only reports the needed sizes
  // in query and iquery, and the second call then gets arrays of those sizes.
  int found = 0, info = 0, lwork = -1, liwork = -1, iquery = 0;
  double query = 0;
  std::vector<int> isuppz(2 * static_cast<std::size_t>(n));
  // The trailing 1, 1, 1 are the lengths of the three one-character string arguments, passed as
  // hidden arguments in the Fortran calling convention.
  dsyevr_("V", "A", "L", &n, a.data(), &ld, &vl, &vu, &il, &iu, &abstol, &found, ref.w.data(),
          ref.z.data(), &ld, isuppz.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1, 1);
  lwork = static_cast<int>(query);
  liwork = iquery;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(liwork));
  dsyevr_("V", "A", "L", &n, a.data(), &ld, &vl, &vu, &il, &iu, &abstol, &found, ref.w.data(),
          ref.z.data(), &ld, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  EXPECT_EQ(info, 0);
  // All eigenvalues were requested, so found must equal n.
  EXPECT_EQ(found, n);
  return ref;
}

// Largest column sum of absolute values; the tests scale their tolerances by it, so a matrix
// scaled by 1e5 gets tolerances 1e5 times larger.
double Norm1(const Matrix<double>& a) {
  double r = 0;
  for (int j = 1; j <= a.cols(); ++j) {
    double s = 0;
    for (int i = 1; i <= a.rows(); ++i) s += std::fabs(a(i, j));
    r = std::max(r, s);
  }
  return r;
}

// ---- EIGRS ------------------------------------------------------------------------------------

TEST(Eigrs, InvalidArgumentsChangeNothingButIerr) {
  // Each row breaks one rule: n below 2, m of 0, |m| above n, |nv| above |m|, or m the most
  // negative int; the expected line prints nv first, then m, then n.
  const struct {
    int n, m, nv;
    const char* line;
  } cases[] = {
      {3, 2, -3, " (SUBR. EIGRS) INVALID ARGUMENT.           -3,            2,            3\n"},
      {3, 0, 0, " (SUBR. EIGRS) INVALID ARGUMENT.            0,            0,            3\n"},
      {3, 4, 1, " (SUBR. EIGRS) INVALID ARGUMENT.            1,            4,            3\n"},
      {3, -4, 0, " (SUBR. EIGRS) INVALID ARGUMENT.            0,           -4,            3\n"},
      {1, 1, 1, " (SUBR. EIGRS) INVALID ARGUMENT.            1,            1,            1\n"},
      {0, 1, 0, " (SUBR. EIGRS) INVALID ARGUMENT.            0,            1,            0\n"},
      {-2, -1, 0, " (SUBR. EIGRS) INVALID ARGUMENT.            0,           -1,           -2\n"},
      {2, 1, 2, " (SUBR. EIGRS) INVALID ARGUMENT.            2,            1,            2\n"},
      {4, std::numeric_limits<int>::min(), 0,
       " (SUBR. EIGRS) INVALID ARGUMENT.            0,  -2147483648,            4\n"},
  };
  // Sentinels (-5 in e, -6 in v, eps -1, ierr 17) show that only ierr changes, to 2, and that the
  // negative eps is not replaced by the default as it is in a valid call.
  for (const auto& c : cases) {
    const Matrix<double> a0 = RandomSymmetric(4);
    Matrix<double> a = a0;
    Vector<double> e(4, -5.0);
    Matrix<double> v(4, 4, -6.0);
    double eps = -1.0;
    int ierr = 17;
    testing::internal::CaptureStdout();
    EIGRS(a.view(), c.n, c.m, c.nv, eps, e, v.view(), ierr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(ierr, 2);
    EXPECT_EQ(eps, -1.0);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(e(j), -5.0);
      for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(a(i, j), a0(i, j));
        EXPECT_EQ(v(i, j), -6.0);
      }
    }
  }
}

TEST(Eigrs, NegativeToleranceBecomesTheDefaultAndIerrStays) {
  // m = 1 and nv = 0: only the largest value and no vectors; the tolerance -1 comes back as 1.0e-6
  // and ierr keeps the -99 set by Solve.
  Solution s = Solve(FromRows(3, 3, {2, 0, 0, 0, 1, 0, 0, 0, 3}), 3, 1, 0, -1.0);
  EXPECT_EQ(s.eps, 1.0e-6);
  EXPECT_EQ(s.ierr, -99);
  EXPECT_EQ(s.window, "");
  // The value may lie anywhere within the default tolerance of 3, hence 3.0e-6.
  EXPECT_NEAR(s.e(1), 3.0, 3.0e-6);
}

TEST(Eigrs, OrderTwoInClosedForm) {
  // The double just above 1.
  const double up = 1.0 + 0x1p-52;
  const struct {
    std::vector<double> rows;
    int m;
    std::vector<double> e;
  } cases[] = {
      {{2, 1, 1, 2}, 2, {3, 1}},
      {{2, 1, 1, 2}, -2, {1, 3}},
      {{2, 1, 1, 2}, 1, {3}},
      {{0, 1, 1, 0}, 1, {1}},
      {{0, 1, 1, 0}, -1, {-1}},
      {{0, 0, 0, 0}, 2, {0, 0}},
      {{-2, 1, 1, -2}, 2, {-1, -3}},
      {{-2, 1, 1, -2}, -2, {-3, -1}},
      {{4, 0, 0, 1}, -2, {1, 4}},
      // h*h - c is -2^-52 by rounding: the root of a symmetric matrix stays real
      {{1, 0, 0, up}, 2, {1, up}},
  };
  for (const auto& c : cases) {
    const Matrix<double> a = FromRows(2, 2, c.rows);
    // A positive m asks for the |m| largest values, largest first, and a negative m for the
    // smallest, smallest first: (2 1; 1 2) gives 3, 1 for m = 2 and 1, 3 for m = -2; nv = 0 asks
    // for no vectors.
    Solution s = Solve(a, 2, c.m, 0, 0.0);
    for (std::size_t k = 0; k < c.e.size(); ++k) EXPECT_EQ(s.e(static_cast<int>(k) + 1), c.e[k]) << k;
  }
  // The vectors of (2 1; 1 2): (1, 1)/sqrt 2 for 3 and (1, -1)/sqrt 2 for 1; A is not changed.
  Matrix<double> a = FromRows(2, 2, {2, 1, 1, 2});
  Vector<double> e(2);
  Matrix<double> v(2, 2);
  double eps = 0.0;
  int ierr = 0;
  a(1, 2) = kNaN;  // the upper triangle is not read
  // With positive m and nv the vectors have unit length and only their sign is free, hence the
  // fabs and ratio checks below.
  EIGRS(a.view(), 2, 2, 2, eps, e, v.view(), ierr);
  EXPECT_EQ(a(1, 1), 2.0);
  EXPECT_EQ(a(2, 1), 1.0);
  EXPECT_EQ(a(2, 2), 2.0);
  const double r = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(v(1, 1)), r, 1e-14);
  EXPECT_NEAR(v(2, 1) / v(1, 1), 1.0, 1e-14);
  EXPECT_NEAR(std::fabs(v(1, 2)), r, 1e-14);
  EXPECT_NEAR(v(2, 2) / v(1, 2), -1.0, 1e-14);
}

TEST(Eigrs, DiagonalOrderThree) {
  const Matrix<double> a = FromRows(3, 3, {1, 0, 0, 0, 5, 0, 0, 0, 3});
  // Under the tolerance 1.0e-6 the values are only that close, so they are checked to five times
  // it.
  const double eps = 1.0e-6, tol2 = 5.0 * eps;
  // Positive m and nv give largest first and unit vectors; negative ones give smallest first and
  // vectors scaled so the largest component is exactly 1, which is why the second loop uses
  // EXPECT_EQ.
  Solution down = Solve(a, 3, 3, 3, eps);
  Solution up = Solve(a, 3, -3, -3, eps);
  const double want[] = {5, 3, 1};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(down.e(k), want[k - 1], tol2);
    EXPECT_NEAR(up.e(k), want[3 - k], tol2);
  }
  // The vectors are the unit vectors of positions 2, 3, 1 (and 1, 3, 2).
  const int pos_down[] = {2, 3, 1}, pos_up[] = {1, 3, 2};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(std::fabs(down.v(pos_down[k - 1], k)), 1.0, 1e-9);
    EXPECT_EQ(up.v(pos_up[k - 1], k), 1.0);  // largest component exactly 1
  }
}

TEST(Eigrs, IdentityGivesThreeOrthonormalVectors) {
  Matrix<double> a(3, 3, 0.0);
  for (int i = 1; i <= 3; ++i) a(i, i) = 1.0;
  // A value repeated three times leaves any orthonormal basis valid, so only the pairwise dot
  // products of the vectors are checked.
  Solution s = Solve(a, 3, 3, 3, 1.0e-6);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(s.e(k), 1.0, 1.0e-6);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k) {
      double dot = 0;
      for (int i = 1; i <= 3; ++i) dot += s.v(i, j) * s.v(i, k);
      EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-12) << j << " " << k;
    }
}

// Random symmetric matrices against dsyevr: values to rounding, vectors up to their sign. Full
// bisection (EPS = 0) and the default tolerance, largest and smallest first, some or all.
TEST(Eigrs, AgreesWithLapackOnRandomSymmetricMatrices) {
  // Counts the vectors actually compared with the reference.
  int compared = 0;
  for (int n = 2; n <= 24; ++n)
    for (int trial = 0; trial < 4; ++trial) {
      Matrix<double> a = RandomSymmetric(n);
      // Trial 3 multiplies every entry by 1e5; the tolerances below follow through norm.
      if (trial == 3)
        for (int j = 1; j <= n; ++j)
          for (int i = 1; i <= n; ++i) a(i, j) *= 1.0e5;  // scale does not matter
      const Reference ref = Lapack(a);
      const double norm = Norm1(a);
      // Smallest spacing of neighbouring reference values (w is ascending); a small gap makes
      // single eigenvectors sensitive to rounding.
      double gap = INFINITY;
      for (int k = 1; k < n; ++k)
        gap = std::min(gap, ref.w[static_cast<std::size_t>(k)] - ref.w[static_cast<std::size_t>(k - 1)]);
      // Trials 0 and 2 ask for all n values, trials 1 and 3 for a random count in 1..n.
      const int m = trial % 2 == 0 ? n : 1 + static_cast<int>(Rng()() % static_cast<unsigned>(n));
      for (int sign : {1, -1}) {
        // Trial 2 passes the tolerance 1.0e-6, the others 0 for full bisection.
        const double eps = trial == 2 ? 1.0e-6 : 0.0;
        Matrix<double> upper_garbage = a;
        for (int j = 2; j <= n; ++j)
          for (int i = 1; i < j; ++i) upper_garbage(i, j) = kNaN;  // only the lower triangle is read
        Solution s = Solve(upper_garbage, n, sign * m, m, eps);
        ASSERT_EQ(s.ierr, -99);
        for (int k = 1; k <= m; ++k) {
          // The reference is ascending, so the k-th largest value is w[n - k] and the k-th
          // smallest w[k - 1]: for n = 5 and k = 1 that is w[4] or w[0].
          const std::size_t r = sign > 0 ? static_cast<std::size_t>(n - k) : static_cast<std::size_t>(k - 1);
          // With a tolerance the values can be off by about eps times the norm; full bisection
          // must come within 64 roundings at the scale of the norm.
          const double tol = eps > 0 ? 2.0 * norm * eps : 64.0 * norm * 0x1p-52;
          ASSERT_NEAR(s.e(k), ref.w[r], tol) << "n " << n << " trial " << trial << " k " << k;
          // Vectors are skipped under a tolerance, where the values themselves are rough, and when
          // two values lie within 1e-3 of the norm, where single vectors are ill determined.
          if (eps > 0 || gap < 1e-3 * norm) continue;
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += s.v(i, k) * ref.z(i, static_cast<int>(r) + 1);
          // An eigenvector is fixed only up to sign; the sign of the dot product turns the
          // reference to match before entries are compared.
          const double sgn = dot < 0 ? -1.0 : 1.0;
          double len = 0;
          for (int i = 1; i <= n; ++i) {
            len += s.v(i, k) * s.v(i, k);
            // The bound grows as norm / gap, since eigenvector error grows as the distance to the
            // nearest other value shrinks.
            ASSERT_NEAR(s.v(i, k), sgn * ref.z(i, static_cast<int>(r) + 1), 1e-9 * norm / gap)
                << "n " << n << " trial " << trial << " k " << k << " i " << i;
          }
          ASSERT_NEAR(len, 1.0, 1e-13);
          ++compared;
        }
      }
    }
  // Keeps the skips above from leaving almost nothing compared.
  EXPECT_GT(compared, 500);
}

// Repeated eigenvalues: the vectors of a cluster come from the pseudo-random starting vectors
// and are made orthonormal; each is an eigenvector of its value.
TEST(Eigrs, ClustersGiveOrthonormalEigenvectors) {
  const std::vector<std::vector<double>> spectra = {
      {2, 2, 2, -1, 0.5}, {1, 1, 1, 1, 1, 1}, {3, -3, 3, -3, 3, -3, 0}, {4, 4, 1, 1, 1, 1, 1, 1, 1, 1}};
  for (const auto& spectrum : spectra) {
    const int n = static_cast<int>(spectrum.size());
    const Matrix<double> a = WithSpectrum(spectrum);
    auto sorted = spectrum;
    std::sort(sorted.begin(), sorted.end());
    for (int sign : {1, -1}) {
      Solution s = Solve(a, n, sign * n, n, 0.0);
      for (int k = 1; k <= n; ++k) {
        // Same index rule as against dsyevr: the k-th largest is sorted[n - k], the k-th smallest
        // sorted[k - 1].
        const double want = sign > 0 ? sorted[static_cast<std::size_t>(n - k)] : sorted[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(s.e(k), want, 1e-13);
        for (int i = 1; i <= n; ++i) {
          double av = 0;
          // Row i of A v must equal e(k) v(i, k), so each column is an eigenvector of its own
          // value even inside a cluster.
          for (int j = 1; j <= n; ++j) av += a(i, j) * s.v(j, k);
          EXPECT_NEAR(av, s.e(k) * s.v(i, k), 1e-10) << "n " << n << " k " << k;
        }
        for (int j = 1; j <= n; ++j) {
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += s.v(i, j) * s.v(i, k);
          EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-10) << "n " << n << " " << j << " " << k;
        }
      }
    }
  }
}

TEST(Eigrs, ScaledVectorsHaveTheirLargestComponentExactlyOne) {
  for (int n = 2; n <= 12; ++n) {
    const Matrix<double> a = RandomSymmetric(n);
    const Reference ref = Lapack(a);
    // m = nv = -n: all values smallest first with scaled vectors; dsyevr's columns are ascending
    // too, so column k belongs to value k.
    Solution s = Solve(a, n, -n, -n, 0.0);
    for (int k = 1; k <= n; ++k) {
      int ones = 0;
      double largest = 0;
      for (int i = 1; i <= n; ++i) {
        if (s.v(i, k) == 1.0) ++ones;
        largest = std::max(largest, std::fabs(s.v(i, k)));
      }
      EXPECT_GE(ones, 1) << n << " " << k;
      // The entry of largest magnitude must be exactly 1, not -1.
      EXPECT_EQ(largest, 1.0) << n << " " << k;
      // Still the eigenvector of E(k): parallel to dsyevr's.
      double dot = 0, len = 0;
      for (int i = 1; i <= n; ++i) {
        dot += s.v(i, k) * ref.z(i, k);
        len += s.v(i, k) * s.v(i, k);
      }
      // ref.z has unit columns, so |dot| / length is the cosine of the angle between the vectors,
      // 1 for parallel ones whatever their scaling or sign.
      EXPECT_NEAR(std::fabs(dot) / std::sqrt(len), 1.0, 1e-8) << n << " " << k;
    }
  }
}

// Components of equal magnitude: the first of them becomes 1. The vectors of (2 1; 1 2) are
// (1, 1) for 3 and (1, -1) for 1, and (-1, 1) would be the later component's choice.
TEST(Eigrs, OfComponentsEqualInMagnitudeTheFirstBecomesOne) {
  // m = 2 gives largest first and nv = -2 gives scaled vectors.
  Solution s = Solve(FromRows(2, 2, {2, 1, 1, 2}), 2, 2, -2, 0.0);
  EXPECT_EQ(s.v(1, 1), 1.0);
  EXPECT_EQ(s.v(2, 1), 1.0);
  EXPECT_EQ(s.v(1, 2), 1.0);
  EXPECT_EQ(s.v(2, 2), -1.0);
  // Order 3: (2 1 0; 1 2 1; 0 1 2) has the vector (1, 0, -1) for its value 2.
  Solution t = Solve(FromRows(3, 3, {2, 1, 0, 1, 2, 1, 0, 1, 2}), 3, 2, -2, 0.0);
  // The values are 2 + sqrt 2, 2 and 2 - sqrt 2, so largest first puts 2 at k = 2; its vector
  // takes 1 in its first component rather than (-1, 0, 1).
  EXPECT_NEAR(t.e(2), 2.0, 1e-14);
  EXPECT_EQ(t.v(1, 2), 1.0);
  EXPECT_NEAR(t.v(2, 2), 0.0, 1e-14);
  EXPECT_NEAR(t.v(3, 2), -1.0, 1e-14);
}

TEST(Eigrs, InputThatIsNotFiniteGivesNaN) {
  for (double bad : {kNaN, double{INFINITY}, -double{INFINITY}}) {
    for (int n : {2, 3, 6}) {
      Matrix<double> a = RandomSymmetric(n);
      // The bad entry sits in the lower triangle, which is the part that is read.
      a(n, 1) = bad;
      Solution s = Solve(a, n, 2, 2, 0.0);
      // Non-finite input is not an argument error: ierr stays -99, and the first two values and
      // their vectors all come back NaN.
      EXPECT_EQ(s.ierr, -99);
      for (int k = 1; k <= 2; ++k) {
        EXPECT_TRUE(std::isnan(s.e(k))) << bad << " " << n;
        for (int i = 1; i <= n; ++i) EXPECT_TRUE(std::isnan(s.v(i, k)));
      }
    }
  }
  // A NaN tolerance runs the bisection to the end of its interval.
  Solution t = Solve(FromRows(3, 3, {1, 0, 0, 0, 5, 0, 0, 0, 3}), 3, 3, 0, kNaN);
  EXPECT_NEAR(t.e(1), 5.0, 1e-15);
  EXPECT_NEAR(t.e(3), 1.0, 1e-15);
}

// Entries near the ends of the double range, whose squares leave it: the values are dsyevr's for
// the matrix scaled by an exact power of two, scaled back; the vectors are its vectors.
TEST(Eigrs, EntriesNearTheEndsOfTheRangeGiveFiniteResults) {
  // Shifts of 2^1000 and 2^600 (and their inverses) put entries near both ends of the exponent
  // range, where squaring an entry overflows or underflows.
  for (int shift : {1000, 600, -600, -1000}) {
    for (int n : {2, 3, 4, 9}) {
      Matrix<double> unit = RandomSymmetric(n);
      // Two entries of 1 in one lower-triangle column make a large sum of squares in that column
      // once scaled.
      if (n == 4) unit(3, 1) = unit(4, 1) = 1.0;  // two large entries in one column
      const Reference ref = Lapack(unit);
      const double norm = Norm1(unit);
      double gap = INFINITY;
      for (int k = 1; k < n; ++k)
        gap = std::min(gap, ref.w[static_cast<std::size_t>(k)] - ref.w[static_cast<std::size_t>(k - 1)]);
      Matrix<double> a(n, n);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) a(i, j) = std::ldexp(unit(i, j), shift);
      for (int sign : {1, -1}) {
        SCOPED_TRACE("2^" + std::to_string(shift) + ", n " + std::to_string(n) + ", sign " + std::to_string(sign));
        Solution s = Solve(a, n, sign * n, n, 0.0);
        ASSERT_EQ(s.ierr, -99);
        for (int k = 1; k <= n; ++k) {
          const std::size_t r = sign > 0 ? static_cast<std::size_t>(n - k) : static_cast<std::size_t>(k - 1);
          ASSERT_TRUE(std::isfinite(s.e(k)));
          // Values are scaled back by 2^-shift before comparison with the reference of the
          // unscaled matrix.
          EXPECT_NEAR(std::ldexp(s.e(k), -shift), ref.w[r], 64.0 * norm * 0x1p-52) << k;
          // As against dsyevr above, vectors of close values are skipped.
          if (gap < 1e-3 * norm) continue;
          double dot = 0;
          for (int i = 1; i <= n; ++i) dot += s.v(i, k) * ref.z(i, static_cast<int>(r) + 1);
          const double sgn = dot < 0 ? -1.0 : 1.0;
          for (int i = 1; i <= n; ++i)
            EXPECT_NEAR(s.v(i, k), sgn * ref.z(i, static_cast<int>(r) + 1), 1e-9 * norm / gap) << k << " " << i;
        }
      }
    }
  }
  // Order 2 in closed form: (2 1; 1 2) times 2^1000 has the values 3 and 1 times 2^1000, exactly,
  // and is not changed.
  const double big = std::ldexp(1.0, 1000);
  Matrix<double> two = FromRows(2, 2, {2 * big, big, big, 2 * big});
  // nv = 0: values only.
  Solution s = Solve(two, 2, 2, 0, 0.0);
  // Exact equality: these values are exact multiples of a power of two.
  EXPECT_EQ(s.e(1), 3 * big);
  EXPECT_EQ(s.e(2), big);
  // From order 3 on the reduction left in A is that of the scaled matrix, scaled back: its
  // diagonal sums to the trace.
  Matrix<double> three = FromRows(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) three(i, j) = std::ldexp(three(i, j), 1000);
  Vector<double> e(3);
  // nv = 0 asks for no vectors, so v is only 3 x 1.
  Matrix<double> v(3, 1);
  double eps = 0.0;
  int ierr = 0;
  EIGRS(three.view(), 3, 3, 0, eps, e, v.view(), ierr);
  // The diagonal is 4, 5 and 6, so its trace is 15.
  EXPECT_NEAR(std::ldexp(three(1, 1) + three(2, 2) + three(3, 3), -1000), 15.0, 1e-13);
  EXPECT_NEAR(std::ldexp(e(1) + e(2) + e(3), -1000), 15.0, 1e-13);
}

// ---- KRON -------------------------------------------------------------------------------------

Matrix<double> Multiply(const Matrix<double>& a, const Matrix<double>& b) {
  // Plain triple loop; it is the reference product for the mixed-product test.
  Matrix<double> c(a.rows(), b.cols(), 0.0);
  for (int j = 1; j <= b.cols(); ++j)
    for (int l = 1; l <= a.cols(); ++l)
      for (int i = 1; i <= a.rows(); ++i) c(i, j) += a(i, l) * b(l, j);
  return c;
}

Matrix<double> Kron(Matrix<double> a, Matrix<double> b, std::string* window = nullptr) {
  // K starts as NaN, which compares unequal to everything, so an entry KRON does not write fails
  // ExpectSame.
  Matrix<double> k(a.rows() * b.rows(), a.cols() * b.cols(), kNaN);
  testing::internal::CaptureStdout();
  KRON(a.view(), b.view(), k.view());
  const std::string out = testing::internal::GetCapturedStdout();
  if (window != nullptr) *window = out;
  return k;
}

// Shape first, then every entry exactly; an ASSERT ends the helper at the first mismatch.
void ExpectSame(const Matrix<double>& x, const Matrix<double>& y) {
  ASSERT_EQ(x.rows(), y.rows());
  ASSERT_EQ(x.cols(), y.cols());
  for (int j = 1; j <= x.cols(); ++j)
    for (int i = 1; i <= x.rows(); ++i) ASSERT_EQ(x(i, j), y(i, j)) << i << " " << j;
}

TEST(Kron, TheExampleAndAScalar) {
  std::string window;
  // Block (i, j) of K is A(i, j) times B: the first row 0, 5, 0, 10 is 1 * (0, 5) followed by 2 *
  // (0, 5).
  ExpectSame(Kron(FromRows(2, 2, {1, 2, 3, 4}), FromRows(2, 2, {0, 5, 6, 7}), &window),
             FromRows(4, 4, {0, 5, 0, 10, 6, 7, 12, 14, 0, 15, 0, 20, 18, 21, 24, 28}));
  EXPECT_EQ(window, "");
  const Matrix<double> b = FromRows(2, 3, {1, -2, 3, 0.5, 4, -6});
  ExpectSame(Kron(FromRows(1, 1, {-2.5}), b), FromRows(2, 3, {-2.5, 5, -7.5, -1.25, -10, 15}));
  // Non-square blocks: K(i, j) = A(row block, column block) * B(position in the block).
  const Matrix<double> a = FromRows(3, 2, {1, 2, 3, 4, 5, 6});
  const Matrix<double> k = Kron(a, b);
  // For i = 4, j = 5: row block 2, column block 2, position (2, 2), so k(4, 5) = a(2, 2) * b(2, 2)
  // = 4 * 4 = 16.
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j)
      EXPECT_EQ(k(i, j), a((i - 1) / 2 + 1, (j - 1) / 3 + 1) * b((i - 1) % 2 + 1, (j - 1) % 3 + 1));
}

TEST(Kron, MixedProductRule) {
  std::mt19937 g(3);
  // Entries are the integers -9..9.
  auto random = [&](int r, int c) {
    Matrix<double> x(r, c);
    for (int j = 1; j <= c; ++j)
      for (int i = 1; i <= r; ++i) x(i, j) = static_cast<double>(static_cast<int>(g() % 19) - 9);
    return x;
  };
  for (int trial = 0; trial < 30; ++trial) {
    // C gets as many rows as A has columns and D as many as B, so AC and BD are defined.
    const int ma = 1 + static_cast<int>(g() % 4), na = 1 + static_cast<int>(g() % 4);
    const int mb = 1 + static_cast<int>(g() % 4), nb = 1 + static_cast<int>(g() % 4);
    const int nc = 1 + static_cast<int>(g() % 4), nd = 1 + static_cast<int>(g() % 4);
    const Matrix<double> a = random(ma, na), b = random(mb, nb), c = random(na, nc), d = random(nb, nd);
    // Small integers: every product and sum is exact, so the two sides agree to the bit.
    ExpectSame(Multiply(Kron(a, b), Kron(c, d)), Kron(Multiply(a, c), Multiply(b, d)));
  }
}

TEST(Kron, WrongSizeIsRefusedAndEmptyProductsWriteNothing) {
  const Matrix<double> a = FromRows(2, 2, {1, 2, 3, 4}), b = FromRows(2, 2, {0, 5, 6, 7});
  Matrix<double> a1 = a, b1 = b;
  // 2 x 2 times 2 x 2 needs K of 4 x 4; each shape here is wrong in one or both extents.
  for (auto [rows, cols] : {std::pair{2, 8}, std::pair{8, 2}, std::pair{4, 3}, std::pair{3, 4}}) {
    Matrix<double> k(rows, cols, -1.0);
    testing::internal::CaptureStdout();
    KRON(a1.view(), b1.view(), k.view());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " K has invalid size\n");
    // The sentinel -1 remains, so a refused call writes nothing.
    for (int j = 1; j <= cols; ++j)
      for (int i = 1; i <= rows; ++i) EXPECT_EQ(k(i, j), -1.0);
  }
  // A of 3 x 0 and K of 6 x 0: nothing to write, no message; negative extents count as 0.
  double none = 0;
  const struct {
    platform::MatrixView<double> a, k;
  } empty[] = {
      {platform::MatrixView<double>(&none, 3, 0), platform::MatrixView<double>(&none, 6, 0)},
      {platform::MatrixView<double>(&none, -1, 2), platform::MatrixView<double>(&none, 0, 4)},
      {platform::MatrixView<double>(&none, -1, 2), platform::MatrixView<double>(&none, -3, 4)},
  };
  for (const auto& c : empty) {
    testing::internal::CaptureStdout();
    KRON(c.a, b1.view(), c.k);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  testing::internal::CaptureStdout();
  // A of -1 x 2 counts as 0 x 2, so K must be 0 x 4; 1 x 4 is refused.
  KRON(platform::MatrixView<double>(&none, -1, 2), b1.view(), platform::MatrixView<double>(&none, 1, 4));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " K has invalid size\n");
  // none still 0: nothing was written through the shared pointer.
  EXPECT_EQ(none, 0.0);
}

}  // namespace
