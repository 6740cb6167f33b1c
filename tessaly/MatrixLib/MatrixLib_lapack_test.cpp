// The eigen solver against the reference LAPACK on random matrices of orders 1 to 40:
// eigenvalues as multisets (dgeev), residuals of every eigenvector, and the permutation of the
// balancing (dgebal, job 'P'). Only finite data is handed to LAPACK.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/lapack.h"
#include "tessaly/MatrixLib/MatrixLib.h"

namespace {

using platform::Matrix;
using platform::Vector;

enum class Kind { kDense, kGraded, kSparse, kSmallIntegers, kSymmetric };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kDense: return "dense";
    case Kind::kGraded: return "graded";
    case Kind::kSparse: return "sparse";
    case Kind::kSmallIntegers: return "small integers";
    case Kind::kSymmetric: return "symmetric";
  }
  return "?";
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double Uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }  // [0, 1)
  double Symmetric() { return 2.0 * Uniform() - 1.0; }                       // [-1, 1)
  int Int(int lo, int hi) { return lo + static_cast<int>(g_() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::mt19937_64 g_;
};

Matrix<double> Make(Kind kind, int n, std::uint64_t seed) {
  Rng rng(seed * 1000003u + static_cast<std::uint64_t>(n) * 131u + static_cast<std::uint64_t>(kind));
  Matrix<double> a(n, n, 0.0);
  switch (kind) {
    case Kind::kDense:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) a(i, j) = rng.Symmetric();
      break;
    case Kind::kGraded: {
      // A diagonal similarity of a dense matrix with factors over twelve decades.
      std::vector<double> d(static_cast<std::size_t>(n) + 1);
      for (int i = 1; i <= n; ++i) d[static_cast<std::size_t>(i)] = std::pow(10.0, 12.0 * rng.Uniform() - 6.0);
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          a(i, j) = rng.Symmetric() * d[static_cast<std::size_t>(i)] / d[static_cast<std::size_t>(j)];
      break;
    }
    case Kind::kSparse:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          if (rng.Uniform() < 0.12) a(i, j) = rng.Symmetric();
      break;
    case Kind::kSmallIntegers:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) a(i, j) = rng.Int(-3, 3);
      break;
    case Kind::kSymmetric:
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= j; ++i) {
          a(i, j) = rng.Symmetric();
          a(j, i) = a(i, j);
        }
      break;
  }
  return a;
}

double FrobeniusNorm(const Matrix<double>& a) {
  double s = 0.0;
  for (int j = 1; j <= a.cols(); ++j)
    for (int i = 1; i <= a.rows(); ++i) s += a(i, j) * a(i, j);
  return std::sqrt(s);
}

// Eigenvalues of dgeev with their condition numbers 1/|y^H x| (dgeev normalises the left and
// right vectors x, y to unit length). A multiple eigenvalue of a Jordan block is perturbed far
// more than a simple one by rounding, in either solver; its condition number says by how much.
struct Reference {
  std::vector<std::complex<double>> w;
  std::vector<double> cond;
};

Reference LapackEigenvalues(const Matrix<double>& a0) {
  Matrix<double> a = a0;
  const int n = a.rows();
  const int ld = a.ld();
  std::vector<double> wr(static_cast<std::size_t>(n)), wi(static_cast<std::size_t>(n));
  Matrix<double> vl(n, n), vr(n, n);
  int lwork = -1, info = 0;
  double query = 0.0;
  dgeev_("V", "V", &n, a.data(), &ld, wr.data(), wi.data(), vl.data(), &ld, vr.data(), &ld, &query,
         &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgeev_("V", "V", &n, a.data(), &ld, wr.data(), wi.data(), vl.data(), &ld, vr.data(), &ld,
         work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  Reference ref;
  for (int j = 1; j <= n; ++j) {
    const double im = wi[static_cast<std::size_t>(j - 1)];
    ref.w.emplace_back(wr[static_cast<std::size_t>(j - 1)], im);
    // Column pair (j, j+1) for the member with positive imaginary part, (j-1, j) for its partner.
    const int re = im > 0 ? j : (im < 0 ? j - 1 : j);
    std::complex<double> dot = 0.0;
    for (int i = 1; i <= n; ++i) {
      const std::complex<double> x(vr(i, re), im != 0 ? vr(i, re + 1) : 0.0);
      const std::complex<double> y(vl(i, re), im != 0 ? vl(i, re + 1) : 0.0);
      dot += std::conj(y) * x;
    }
    ref.cond.push_back(1.0 / std::abs(dot));
  }
  return ref;
}

// Matches the two multisets, nearest pairs first, and returns the largest distance of a pair
// divided by the condition number of its reference member (at least 1).
double MultisetDistance(std::vector<std::complex<double>> x, Reference ref) {
  std::vector<std::complex<double>>& y = ref.w;
  double worst = 0.0;
  while (!x.empty()) {
    std::size_t bi = 0, bj = 0;
    double best = INFINITY;
    for (std::size_t i = 0; i < x.size(); ++i)
      for (std::size_t j = 0; j < y.size(); ++j) {
        const double d = std::abs(x[i] - y[j]);
        if (d < best) {
          best = d;
          bi = i;
          bj = j;
        }
      }
    worst = std::max(worst, best / std::max(1.0, ref.cond[bj]));
    x.erase(x.begin() + static_cast<std::ptrdiff_t>(bi));
    y.erase(y.begin() + static_cast<std::ptrdiff_t>(bj));
    ref.cond.erase(ref.cond.begin() + static_cast<std::ptrdiff_t>(bj));
  }
  return worst;
}

struct Case {
  Kind kind;
  int n;
  std::uint64_t seed;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Kind k : {Kind::kDense, Kind::kGraded, Kind::kSparse, Kind::kSmallIntegers, Kind::kSymmetric})
    for (int n = 1; n <= 40; ++n)
      for (std::uint64_t seed : {1u, 2u}) cases.push_back({k, n, seed});
  return cases;
}

std::string Describe(const Case& c) {
  return std::string(KindName(c.kind)) + " n=" + std::to_string(c.n) + " seed=" + std::to_string(c.seed);
}

TEST(EigenVersusLapack, EigenvaluesAndResiduals) {
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(Describe(c));
    const int n = c.n;
    const Matrix<double> a0 = Make(c.kind, n, c.seed);

    // Reference scale: the norm of the balanced matrix, which both solvers work on.
    Matrix<double> balanced = a0;
    int low = 0, igh = 0;
    Vector<double> scale(n);
    MATRIXLIB::BALANC(n, balanced.view(), low, igh, scale);
    const double normB = FrobeniusNorm(balanced);
    const double normA = FrobeniusNorm(a0);

    Matrix<double> a = a0, zr(n, n, -1.0), zi(n, n, -1.0);
    Vector<double> wr(n), wi(n);
    int ierr = -1;
    MATRIXLIB::EIGEN(n, a.view(), wr, wi, zr.view(), zi.view(), ierr);
    ASSERT_EQ(ierr, 0);

    std::vector<std::complex<double>> ours;
    for (int j = 1; j <= n; ++j) ours.emplace_back(wr(j), wi(j));
    // Pairs: adjacent, equal real parts, positive imaginary part first.
    for (int j = 1; j <= n; ++j) {
      if (wi(j) > 0.0) {
        ASSERT_LT(j, n);
        EXPECT_EQ(wr(j + 1), wr(j));
        EXPECT_EQ(wi(j + 1), 0.0 - wi(j));
        ++j;
      } else {
        EXPECT_EQ(wi(j), 0.0) << j;
      }
    }
    // About 1e-13 relative to the balanced norm, for a well-conditioned eigenvalue.
    const double dist = MultisetDistance(ours, LapackEigenvalues(a0));
    EXPECT_LE(dist, 1e-13 * std::max(normB, 1e-300)) << "normB " << normB;

    // Residual of every eigenvector: ||A v - lambda v|| <= 1e-12 ||A|| ||v||, v nonzero.
    for (int j = 1; j <= n; ++j) {
      const std::complex<double> lambda(wr(j), wi(j));
      double vnorm = 0.0, res = 0.0;
      for (int i = 1; i <= n; ++i) {
        std::complex<double> av = 0.0;
        for (int k = 1; k <= n; ++k) av += a0(i, k) * std::complex<double>(zr(k, j), zi(k, j));
        res += std::norm(av - lambda * std::complex<double>(zr(i, j), zi(i, j)));
        vnorm += std::norm(std::complex<double>(zr(i, j), zi(i, j)));
      }
      vnorm = std::sqrt(vnorm);
      res = std::sqrt(res);
      EXPECT_GT(vnorm, 0.0) << "vector " << j;
      EXPECT_LE(res, 1e-12 * normA * vnorm) << "vector " << j;
    }
  }
}

bool IsPowerOf16(double d) {
  int e = 0;
  const double m = std::frexp(d, &e);  // d = m * 2^e, m in [0.5, 1)
  return m == 0.5 && ((e - 1) % 4 + 4) % 4 == 0;
}

TEST(BalancVersusLapack, PermutationAndScaling) {
  for (const Case& c : AllCases()) {
    SCOPED_TRACE(Describe(c));
    const int n = c.n;
    const Matrix<double> a0 = Make(c.kind, n, c.seed);

    Matrix<double> ours = a0;
    int low = 0, igh = 0;
    Vector<double> scale(n, -1.0);
    MATRIXLIB::BALANC(n, ours.view(), low, igh, scale);

    Matrix<double> permuted = a0;
    const int ld = permuted.ld();
    int ilo = 0, ihi = 0, info = 0;
    std::vector<double> lscale(static_cast<std::size_t>(n));
    dgebal_("P", &n, permuted.data(), &ld, &ilo, &ihi, lscale.data(), &info, 1);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(low, ilo);
    EXPECT_EQ(igh, ihi);
    for (int j = 1; j <= n; ++j) {
      if (j < low || j > igh) {
        EXPECT_EQ(scale(j), lscale[static_cast<std::size_t>(j - 1)]) << j;
      } else {
        EXPECT_TRUE(IsPowerOf16(scale(j))) << j << ": " << scale(j);
      }
    }
    // Applying the scaling to the permuted input gives our balanced matrix exactly:
    // B(i,j) = P(i,j) / d(i) * d(j), with d = 1 outside LOW..IGH.
    auto d = [&](int i) { return (i < low || i > igh) ? 1.0 : scale(i); };
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        ASSERT_EQ(ours(i, j), permuted(i, j) / d(i) * d(j)) << i << "," << j;

    // The sweeps stop at a fixed point: balancing the result again changes nothing.
    Matrix<double> again = ours;
    int low2 = 0, igh2 = 0;
    Vector<double> scale2(n);
    MATRIXLIB::BALANC(n, again.view(), low2, igh2, scale2);
    EXPECT_EQ(low2, low);
    EXPECT_EQ(igh2, igh);
    for (int i = low; i <= igh; ++i) EXPECT_EQ(scale2(i), 1.0) << i;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) ASSERT_EQ(again(i, j), ours(i, j));
  }
}

TEST(BalancVersusLapack, ScalingReducesGradedNorms) {
  // Balancing a graded matrix must cut its norm substantially (the grading spans 1e12).
  for (int n : {5, 20, 40}) {
    const Matrix<double> a0 = Make(Kind::kGraded, n, 7);
    Matrix<double> b = a0;
    int low = 0, igh = 0;
    Vector<double> scale(n);
    MATRIXLIB::BALANC(n, b.view(), low, igh, scale);
    EXPECT_LT(FrobeniusNorm(b), 1e-3 * FrobeniusNorm(a0)) << n;
  }
}

}  // namespace
