// Hand-checked cases of the eigen solver's steps: balancing, Hessenberg reduction, the QR
// iteration with its back-substitution, and the driver. Exact values are compared bit for bit.
#include "tessaly/MatrixLib/MatrixLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

using platform::Matrix;
using platform::Vector;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A matrix given by its rows, optionally with extra columns (filled with `fill`).
Matrix<double> Rows(std::initializer_list<std::initializer_list<double>> rows, int extraCols = 0,
                    double fill = 0.0) {
  const int n = static_cast<int>(rows.size());
  const int m = static_cast<int>(rows.begin()->size());
  Matrix<double> a(n, m + extraCols, fill);
  int i = 1;
  for (const auto& row : rows) {
    int j = 1;
    for (double v : row) a(i, j++) = v;
    ++i;
  }
  return a;
}

Matrix<double> Identity(int n, int cols = -1) {
  Matrix<double> z(n, cols < 0 ? n : cols, 0.0);
  for (int i = 1; i <= n; ++i) z(i, i) = 1.0;
  return z;
}

// Bitwise equality that also accepts NaN == NaN and tells +0 from -0 only when asked.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void ExpectColumn(const Matrix<double>& z, int j, std::initializer_list<double> expected) {
  int i = 1;
  for (double v : expected) {
    EXPECT_TRUE(Same(z(i, j), v)) << "Z(" << i << "," << j << ") = " << z(i, j) << ", expected " << v;
    ++i;
  }
}

void ExpectVector(const Vector<double>& v, std::initializer_list<double> expected) {
  int i = 1;
  for (double e : expected) {
    EXPECT_TRUE(Same(v(i), e)) << "(" << i << ") = " << v(i) << ", expected " << e;
    ++i;
  }
}

// ---------------------------------------------------------------------------------------------
// HQR2 on a given Hessenberg matrix with LOW = 1, IGH = N and Z = identity.

struct Hqr2Run {
  Vector<double> wr, wi;
  Matrix<double> z;
  int ierr = -99;
};

Hqr2Run RunHqr2(Matrix<double> h, int low = 1, int igh = -1, int zExtraCols = 0,
                double wFill = -7.0) {
  const int n = h.rows();
  Hqr2Run out;
  out.wr.assign(n, wFill);
  out.wi.assign(n, wFill);
  out.z = Identity(n, n + zExtraCols);
  for (int i = 1; i <= n; ++i)
    for (int j = n + 1; j <= n + zExtraCols; ++j) out.z(i, j) = 42.0;
  MATRIXLIB::HQR2(n, low, igh < 0 ? n : igh, h.view(), out.wr, out.wi, out.z.view(), out.ierr);
  return out;
}

TEST(Hqr2, OrderOne) {
  Hqr2Run r = RunHqr2(Rows({{5}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {5});
  ExpectVector(r.wi, {0});
  ExpectColumn(r.z, 1, {1});

  // sigma = 0: the routine returns after the eigenvalues; Z is left as it came.
  Matrix<double> h = Rows({{0}});
  Vector<double> wr(1, 9.0), wi(1, 9.0);
  Matrix<double> z = Rows({{3.5}});
  int ierr = -1;
  MATRIXLIB::HQR2(1, 1, 1, h.view(), wr, wi, z.view(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(wr(1), 0.0);
  EXPECT_EQ(wi(1), 0.0);
  EXPECT_EQ(z(1, 1), 3.5);
}

TEST(Hqr2, ZeroMatrixLeavesZUnchanged) {
  const int n = 4;
  Matrix<double> h(n, n, 0.0);
  Matrix<double> z(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) z(i, j) = 10.0 * i + j;
  Vector<double> wr(n, 9.0), wi(n, 9.0);
  int ierr = -1;
  MATRIXLIB::HQR2(n, 1, n, h.view(), wr, wi, z.view(), ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(wr(i), 0.0);
    EXPECT_EQ(wi(i), 0.0);
    for (int j = 1; j <= n; ++j) EXPECT_EQ(z(i, j), 10.0 * i + j);
  }
}

TEST(Hqr2, RotationGoesThroughCdiv) {
  // |H(2,1)| = |H(1,2)|: the first step of the complex vector divides with CDIV.
  Hqr2Run r = RunHqr2(Rows({{0, -1}, {1, 0}}), 1, -1, /*zExtraCols=*/1);
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {0, 0});
  ExpectVector(r.wi, {1, -1});
  ExpectColumn(r.z, 1, {-1, 0});
  ExpectColumn(r.z, 2, {0, 1});
  // The spare column beyond N is neither read nor written.
  ExpectColumn(r.z, 3, {42, 42});
}

TEST(Hqr2, ScaledRotationUsesDirectFormulas) {
  Hqr2Run r = RunHqr2(Rows({{0, -1}, {4, 0}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {0, 0});
  ExpectVector(r.wi, {2, -2});
  ExpectColumn(r.z, 1, {-0.5, 0});
  ExpectColumn(r.z, 2, {0, 1});
}

TEST(Hqr2, TwoComplexPairsWithoutIteration) {
  Hqr2Run r = RunHqr2(Rows({{1, 10, 1, 1}, {-0.1, 1, 1, 1}, {0, 0, 3, -2}, {0, 0, 2, 3}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {1, 1, 3, 3});
  ExpectVector(r.wi, {1, -1, 2, -2});
  ExpectColumn(r.z, 1, {10, 0, 0, 0});
  ExpectColumn(r.z, 2, {0, 1, 0, 0});
  ExpectColumn(r.z, 3, {1.0153846153846153, -0.07230769230769232, -1, 0});
  ExpectColumn(r.z, 4, {1.876923076923077, 0.47846153846153844, 0, 1});
}

TEST(Hqr2, RealPairByRotation) {
  Hqr2Run r = RunHqr2(Rows({{2, 1}, {1, 2}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {3, 1});
  ExpectVector(r.wi, {0, 0});
  ExpectColumn(r.z, 1, {0.7071067811865475, 0.7071067811865475});
  ExpectColumn(r.z, 2, {-0.7071067811865475, 0.7071067811865475});
}

TEST(Hqr2, UpperTriangularIsolatedOrNot) {
  for (int igh : {1, 3}) {
    SCOPED_TRACE(igh);
    Hqr2Run r = RunHqr2(Rows({{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}), 1, igh);
    EXPECT_EQ(r.ierr, 0);
    ExpectVector(r.wr, {1, 4, 6});
    ExpectVector(r.wi, {0, 0, 0});
    ExpectColumn(r.z, 1, {1, 0, 0});
    ExpectColumn(r.z, 2, {2.0 / 3.0, 1, 0});
    ExpectColumn(r.z, 3, {1.6, 2.5, 1});
  }
}

TEST(Hqr2, DefectiveMatrixPerturbsAndRescales) {
  // w = 0: t starts at sigma = 3 and is cut by 0.01 nine times; the overflow control then
  // divides the vector by the magnitude of its first component.
  Hqr2Run r = RunHqr2(Rows({{1, 1}, {0, 1}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {1, 1});
  ExpectColumn(r.z, 1, {1, 0});
  ExpectColumn(r.z, 2, {-1, 3.0000000000000006e-18});
}

TEST(Hqr2, DiagonalWithEqualEntriesKeepsUnitVectors) {
  Hqr2Run r = RunHqr2(Rows({{2, 0, 0}, {0, 2, 0}, {0, 0, 5}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {2, 2, 5});
  ExpectColumn(r.z, 1, {1, 0, 0});
  ExpectColumn(r.z, 2, {0, 1, 0});
  ExpectColumn(r.z, 3, {0, 0, 1});
}

TEST(Hqr2, ExceptionalShiftsBreakCycles) {
  {
    SCOPED_TRACE("cyclic permutation");
    Hqr2Run r = RunHqr2(Rows({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(r.ierr, 0);
    EXPECT_NEAR(r.wr(1), -0.5, 1e-12);
    EXPECT_NEAR(r.wr(2), -0.5, 1e-12);
    EXPECT_NEAR(r.wr(3), 1.0, 1e-12);
    EXPECT_NEAR(r.wi(1), std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(r.wi(2), -std::sqrt(0.75), 1e-12);
    EXPECT_EQ(r.wi(3), 0.0);
  }
  {
    SCOPED_TRACE("nilpotent");
    Hqr2Run r = RunHqr2(Rows({{-1, 0, 1}, {1, 0, -1}, {0, 1, 1}}));
    EXPECT_EQ(r.ierr, 0);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_LT(std::hypot(r.wr(i), r.wi(i)), 1e-5) << i;
    }
    EXPECT_GT(r.wi(1), 0.0);
    EXPECT_EQ(r.wi(2), 0.0 - r.wi(1));
    EXPECT_EQ(r.wr(1), r.wr(2));
    EXPECT_EQ(r.wi(3), 0.0);
  }
}

TEST(Hqr2, NaNOnSubdiagonalExhaustsBudget) {
  Hqr2Run r = RunHqr2(Rows({{1, 2, 3}, {kNaN, 4, 5}, {0, 6, 7}}), 1, -1, 0, /*wFill=*/-7.0);
  EXPECT_EQ(r.ierr, 3);
  ExpectVector(r.wr, {-7, -7, -7});
  ExpectVector(r.wi, {-7, -7, -7});
}

TEST(Hqr2, NaNAboveDiagonalGivesNaNVector) {
  Hqr2Run r = RunHqr2(Rows({{2, kNaN}, {0, 2}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {2, 2});
  ExpectVector(r.wi, {0, 0});
  ExpectColumn(r.z, 1, {1, 0});
  EXPECT_TRUE(std::isnan(r.z(1, 2)));
}

TEST(Hqr2, NaNDiscriminantTakesComplexBranch) {
  Hqr2Run r = RunHqr2(Rows({{1, kNaN}, {1, 1}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {1, 1});
  EXPECT_TRUE(std::isnan(r.wi(1)));
  EXPECT_TRUE(std::isnan(r.wi(2)));
}

TEST(Hqr2, PartialBlockLeavesIsolatedRowsAlone) {
  // Rows 1 and 3 isolated, block 2..2: eigenvalues on the diagonal, no iteration, and the
  // vectors of the upper triangular matrix.
  Hqr2Run r = RunHqr2(Rows({{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}), 2, 2);
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {1, 4, 6});
  ExpectColumn(r.z, 2, {2.0 / 3.0, 1, 0});
  ExpectColumn(r.z, 3, {1.6, 2.5, 1});
}

// ---------------------------------------------------------------------------------------------
// ELMHES and ELTRAN

TEST(Hessenberg, SmallBlocksAreLeftAlone) {
  for (int igh : {1, 2}) {
    Matrix<double> a = Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    const Matrix<double> before = a;
    Vector<int> intr(3, -5);
    MATRIXLIB::ELMHES(3, 1, igh, a.view(), intr);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(intr(i), -5);
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(i, j), before(i, j));
    }
    Matrix<double> z(3, 3, 7.0);
    MATRIXLIB::ELTRAN(3, 1, igh, a.view(), intr, z.view());
    const Matrix<double> id = Identity(3);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(z(i, j), id(i, j));
  }
}

TEST(Hessenberg, AlreadyHessenbergIsUnchanged) {
  Matrix<double> a = Rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 9, 1, 2}, {0, 0, 3, 4}});
  const Matrix<double> before = a;
  Vector<int> intr(4, -5);
  MATRIXLIB::ELMHES(4, 1, 4, a.view(), intr);
  EXPECT_EQ(intr(2), 2);
  EXPECT_EQ(intr(3), 3);
  EXPECT_EQ(intr(1), -5);
  EXPECT_EQ(intr(4), -5);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(a(i, j), before(i, j));
  Matrix<double> z(4, 4, 7.0);
  MATRIXLIB::ELTRAN(4, 1, 4, a.view(), intr, z.view());
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(z(i, j), i == j ? 1.0 : 0.0);
}

TEST(Hessenberg, PivotSearchAndElimination) {
  // Column 1 below the diagonal: (1, -2, 2). |-2| = |2|: the upper one (row 3) is the pivot.
  Matrix<double> a = Rows({{1, 2, 3, 4}, {1, 1, 0, 2}, {-2, 4, 1, 0}, {2, 0, 2, 1}});
  const Matrix<double> a0 = a;
  Vector<int> intr(4, -5);
  MATRIXLIB::ELMHES(4, 1, 4, a.view(), intr);
  EXPECT_EQ(intr(2), 3);
  // The reduction of column 1 by hand: rows/columns 2 and 3 exchanged, then multipliers -1/2
  // (row 3) and -1 (row 4) eliminate it.
  EXPECT_EQ(a(2, 1), -2.0);
  EXPECT_EQ(a(3, 1), -0.5);  // multiplier kept below the subdiagonal
  EXPECT_EQ(a(4, 1), -1.0);
  // The reduction is a similarity: A0 * Z = Z * H with Z from ELTRAN and H the Hessenberg part.
  Matrix<double> z(4, 4);
  MATRIXLIB::ELTRAN(4, 1, 4, a.view(), intr, z.view());
  Matrix<double> h = a;
  for (int j = 1; j <= 4; ++j)
    for (int i = j + 2; i <= 4; ++i) h(i, j) = 0.0;
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      double lhs = 0.0, rhs = 0.0;
      for (int k = 1; k <= 4; ++k) {
        lhs += a0(i, k) * z(k, j);
        rhs += z(i, k) * h(k, j);
      }
      EXPECT_NEAR(lhs, rhs, 1e-13) << i << "," << j;
    }
  }
  // Column 2 of Z: the multipliers (-1/2, -1) in rows 3, 4, then the interchange of that reduction
  // moves row 3 up and puts the unit in row 3.
  EXPECT_EQ(z(1, 1), 1.0);
  EXPECT_EQ(z(2, 2), -0.5);
  EXPECT_EQ(z(3, 2), 1.0);
}

TEST(Hessenberg, ZeroPivotColumnSkipsElimination) {
  Matrix<double> a = Rows({{1, 2, 3}, {0, 4, 5}, {0, 6, 7}});
  const Matrix<double> before = a;
  Vector<int> intr(3, -5);
  MATRIXLIB::ELMHES(3, 1, 3, a.view(), intr);
  EXPECT_EQ(intr(2), 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(a(i, j), before(i, j));
}

// ---------------------------------------------------------------------------------------------
// BALANC and BALBAK

struct BalancRun {
  Matrix<double> a;
  int low = -1, igh = -1;
  Vector<double> scale;
};

BalancRun RunBalanc(Matrix<double> a) {
  BalancRun r;
  r.a = a;
  r.scale.assign(a.rows(), -3.0);
  MATRIXLIB::BALANC(a.rows(), r.a.view(), r.low, r.igh, r.scale);
  return r;
}

TEST(Balanc, OrderOne) {
  BalancRun r = RunBalanc(Rows({{7}}));
  EXPECT_EQ(r.low, 1);
  EXPECT_EQ(r.igh, 1);
  EXPECT_EQ(r.scale(1), 1.0);
  EXPECT_EQ(r.a(1, 1), 7.0);
}

TEST(Balanc, UpperTriangularIsFullyIsolated) {
  BalancRun r = RunBalanc(Rows({{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}));
  EXPECT_EQ(r.low, 1);
  EXPECT_EQ(r.igh, 1);
  ExpectVector(r.scale, {1, 2, 3});
}

TEST(Balanc, LowerTriangularOrderTwoIsExchanged) {
  BalancRun r = RunBalanc(Rows({{1, 0}, {3, 2}}));
  EXPECT_EQ(r.low, 1);
  EXPECT_EQ(r.igh, 1);
  ExpectVector(r.scale, {1, 1});
  EXPECT_EQ(r.a(1, 1), 2.0);
  EXPECT_EQ(r.a(2, 2), 1.0);
  EXPECT_EQ(r.a(1, 2), 3.0);
  EXPECT_EQ(r.a(2, 1), 0.0);
}

TEST(Balanc, ColumnSearchMovesIsolatedColumnLeft) {
  // Column 2 has no off-diagonal entry; no row does.
  BalancRun r = RunBalanc(Rows({{1, 0, 2}, {3, 5, 4}, {6, 0, 7}}));
  EXPECT_EQ(r.low, 2);
  EXPECT_EQ(r.igh, 3);
  EXPECT_EQ(r.scale(1), 2.0);
  EXPECT_EQ(r.a(1, 1), 5.0);
  EXPECT_EQ(r.a(2, 1), 0.0);
  EXPECT_EQ(r.a(3, 1), 0.0);
}

TEST(Balanc, ScalesByPowersOfSixteenOnlyWhenWorthIt) {
  // By hand: index 1 has c = 1, r = 4096; f = 16 cuts (c + r)/f = 272 below 0.95 * 4097.
  // Index 2 then has c = 256, r = 16: the candidate f = 1/16 gives 272, not below 0.95 * 272.
  BalancRun r = RunBalanc(Rows({{1, 4096}, {1, 1}}));
  EXPECT_EQ(r.low, 1);
  EXPECT_EQ(r.igh, 2);
  ExpectVector(r.scale, {16, 1});
  EXPECT_EQ(r.a(1, 1), 1.0);
  EXPECT_EQ(r.a(1, 2), 256.0);
  EXPECT_EQ(r.a(2, 1), 16.0);
  EXPECT_EQ(r.a(2, 2), 1.0);

  // c = 1, r = 16.5: f = 16 would give (256 + 16.5)/16 = 17.03, not below 0.95 * 17.5.
  BalancRun q = RunBalanc(Rows({{1, 16.5}, {1, 1}}));
  ExpectVector(q.scale, {1, 1});
  EXPECT_EQ(q.a(1, 2), 16.5);
}

TEST(Balanc, NonFiniteNormsSkipScaling) {
  // An infinite entry must not make the radix loops run for ever; a NaN must not either.
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {inf, kNaN}) {
    BalancRun r = RunBalanc(Rows({{1, bad, 1e-10}, {1, 1, 1e10}, {1e10, 1, 1}}));
    EXPECT_EQ(r.low, 1);
    EXPECT_EQ(r.igh, 3);
    // Indices 1 (row norm not finite) and 2 (column norm not finite) are never scaled.
    EXPECT_EQ(r.scale(1), 1.0);
    EXPECT_EQ(r.scale(2), 1.0);
  }
}

TEST(Balbak, UndoesScalingAndInterchanges) {
  Vector<double> scale(4);
  scale(1) = 4;  // position 1 exchanged with row 4
  scale(2) = 16;  // scale factors of rows 2 and 3
  scale(3) = 0.0625;
  scale(4) = 1;  // position 4 exchanged with row 1
  Matrix<double> z(4, 3);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) z(i, j) = 10.0 * i + j;
  Matrix<double> z0 = z;

  // M = 0 changes nothing.
  MATRIXLIB::BALBAK(4, 2, 3, scale, 0, z.view());
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(z(i, j), z0(i, j));

  // LOW = 2, IGH = 3: rows 2, 3 scaled; row 1 (HSCALE = 4) swapped with row 4; row 4
  // (HSCALE = 1) swapped back with row 1 — in this order: 1 first, then 4.
  MATRIXLIB::BALBAK(4, 2, 3, scale, 2, z.view());
  for (int j = 1; j <= 2; ++j) {
    EXPECT_EQ(z(2, j), z0(2, j) * 16);
    EXPECT_EQ(z(3, j), z0(3, j) * 0.0625);
    EXPECT_EQ(z(1, j), z0(1, j));  // swapped twice
    EXPECT_EQ(z(4, j), z0(4, j));
  }
  EXPECT_EQ(z(2, 3), z0(2, 3));  // column 3 is beyond M

  // LOW = IGH: only the interchanges.
  Vector<double> s2(3);
  s2(1) = 3;  // row 1 <-> row 3
  s2(2) = 5;  // scale of the single block row: not applied
  s2(3) = 3;
  Matrix<double> y(3, 1);
  y(1, 1) = 1;
  y(2, 1) = 2;
  y(3, 1) = 3;
  MATRIXLIB::BALBAK(3, 2, 2, s2, 1, y.view());
  EXPECT_EQ(y(1, 1), 3.0);
  EXPECT_EQ(y(2, 1), 2.0);
  EXPECT_EQ(y(3, 1), 1.0);

  // The rows below LOW are undone from LOW - 1 down to 1: swap 2<->3 first, then 1<->2.
  Vector<double> s3(3);
  s3(1) = 2;
  s3(2) = 3;
  s3(3) = 1;
  y(1, 1) = 1;
  y(2, 1) = 2;
  y(3, 1) = 3;
  MATRIXLIB::BALBAK(3, 3, 3, s3, 1, y.view());
  EXPECT_EQ(y(1, 1), 3.0);
  EXPECT_EQ(y(2, 1), 1.0);
  EXPECT_EQ(y(3, 1), 2.0);
}

// ---------------------------------------------------------------------------------------------
// EIGEN

struct EigenRun {
  Vector<double> wr, wi;
  Matrix<double> zr, zi;
  int ierr = -99;
};

EigenRun RunEigen(Matrix<double> a, double fill = -9.0) {
  const int n = a.rows();
  EigenRun r;
  r.wr.assign(n, fill);
  r.wi.assign(n, fill);
  r.zr.assign(n, n, fill);
  r.zi.assign(n, n, fill);
  MATRIXLIB::EIGEN(n, a.view(), r.wr, r.wi, r.zr.view(), r.zi.view(), r.ierr);
  return r;
}

TEST(Eigen, OrderOne) {
  EigenRun r = RunEigen(Rows({{-2.5}}));
  EXPECT_EQ(r.ierr, 0);
  EXPECT_EQ(r.wr(1), -2.5);
  EXPECT_EQ(r.wi(1), 0.0);
  EXPECT_EQ(r.zr(1, 1), 1.0);
  EXPECT_EQ(r.zi(1, 1), 0.0);
}

TEST(Eigen, OrderZeroWritesNothing) {
  Vector<double> wr(1, 5.0), wi(1, 5.0);
  Matrix<double> a(1, 1, 5.0), zr(1, 1, 5.0), zi(1, 1, 5.0);
  int ierr = 77;
  MATRIXLIB::EIGEN(0, a.view(), wr, wi, zr.view(), zi.view(), ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(wr(1), 5.0);
  EXPECT_EQ(zr(1, 1), 5.0);
  EXPECT_EQ(a(1, 1), 5.0);
}

TEST(Eigen, TriangularOrdersOfEigenvalues) {
  EigenRun u = RunEigen(Rows({{1, 2, 3}, {0, 4, 5}, {0, 0, 6}}));
  EXPECT_EQ(u.ierr, 0);
  ExpectVector(u.wr, {1, 4, 6});
  ExpectColumn(u.zr, 3, {1.6, 2.5, 1});
  EigenRun l = RunEigen(Rows({{1, 0}, {3, 2}}));
  EXPECT_EQ(l.ierr, 0);
  ExpectVector(l.wr, {2, 1});
  ExpectVector(l.wi, {0, 0});
}

TEST(Eigen, RotationUnpacksConjugatePair) {
  EigenRun r = RunEigen(Rows({{0, -1}, {1, 0}}));
  EXPECT_EQ(r.ierr, 0);
  ExpectVector(r.wr, {0, 0});
  ExpectVector(r.wi, {1, -1});
  ExpectColumn(r.zr, 1, {-1, 0});
  ExpectColumn(r.zr, 2, {-1, 0});
  ExpectColumn(r.zi, 1, {0, 1});
  ExpectColumn(r.zi, 2, {0, -1});
  // The conjugate is formed as 0 - x: no negative zero.
  EXPECT_FALSE(std::signbit(r.zi(1, 2)));
}

TEST(Eigen, FailureLeavesVectorsAlone) {
  EigenRun r = RunEigen(Rows({{1, 2, 3}, {kNaN, 4, 5}, {0, 6, 7}}));
  EXPECT_EQ(r.ierr, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(r.zr(i, j), -9.0);
      EXPECT_EQ(r.zi(i, j), -9.0);
    }
}

TEST(Eigen, NaNPairGetsNaNVectors) {
  // Balancing finds nothing to permute; HQR2 forms the pair (1 + NaN i, 1 - NaN i).
  EigenRun r = RunEigen(Rows({{1, kNaN}, {1, 1}}));
  EXPECT_EQ(r.ierr, 0);
  EXPECT_TRUE(std::isnan(r.wi(1)));
  EXPECT_TRUE(std::isnan(r.wi(2)));
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_TRUE(std::isnan(r.zr(i, j)));
      EXPECT_TRUE(std::isnan(r.zi(i, j)));
    }
}

TEST(Eigen, WiderViewsAreWrittenOnlyInTheLeadingBlock) {
  // Arrays larger than the problem: only the leading N x N part is used.
  Matrix<double> a(4, 4, 5.0), zr(4, 4, 8.0), zi(4, 4, 8.0);
  a(1, 1) = 2;
  a(1, 2) = 1;
  a(2, 1) = 1;
  a(2, 2) = 2;
  Vector<double> wr(4, 8.0), wi(4, 8.0);
  int ierr = -1;
  MATRIXLIB::EIGEN(2, a.view(), wr, wi, zr.view(), zi.view(), ierr);
  EXPECT_EQ(ierr, 0);
  ExpectVector(wr, {3, 1, 8, 8});
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      if (i <= 2 && j <= 2) continue;
      EXPECT_EQ(zr(i, j), 8.0);
      EXPECT_EQ(zi(i, j), 8.0);
      EXPECT_EQ(a(i, j), 5.0);
    }
}

}  // namespace
