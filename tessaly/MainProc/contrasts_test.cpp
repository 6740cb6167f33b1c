/*
 * Checks the contrast matrices and the standardized table. For column totals (1, 1, 2) the
 * matrices are compared with a closed form. For several sets of totals, each contrast row has unit
 * length and is orthogonal to the vector of square-root totals; rows are mutually orthogonal only
 * for HCC_1, and the last row is shared. Further tests cover which entries are written and what HZ
 * gives for a table at exact independence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace {

using platform::Matrix;
using platform::Vector;

Vector<double> Totals(const std::vector<double>& c) {
  Vector<double> v(static_cast<int>(c.size()));
  for (int j = 1; j <= v.size(); ++j) v(j) = c[static_cast<std::size_t>(j - 1)];
  return v;
}

Matrix<double> Build(int type, const std::vector<double>& c) {
  const int M = static_cast<int>(c.size());
  // The -99 fill lets a test see which entries a builder left untouched.
  Matrix<double> H(M - 1, M, -99.0);  // HCC_2 writes every entry, HCC_1 clears first
  if (type == 0)
    MAINPROC::HCC_1(M, Totals(c), H);
  else
    MAINPROC::HCC_2(M, Totals(c), H);
  return H;
}

TEST(Contrasts, ClosedFormForTotals112) {
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r6 = std::sqrt(6.0);
  const Matrix<double> h1 = Build(0, {1, 1, 2});
  const Matrix<double> h2 = Build(1, {1, 1, 2});
  // HCC_1, row 1: CC(1) = 1 and w = sqrt(1 + 1) = sqrt(2), giving 1/sqrt(2) and -1/sqrt(2). Row 2:
  // CC(2) = 2 and w = 1, giving 0.5, 0.5 and -sqrt(2)/2.
  const double e1[2][3] = {{1 / r2, -1 / r2, 0}, {0.5, 0.5, -1 / r2}};
  // HCC_2, row 1: S = 4 and w = sqrt(1 + 1/3), so f = sqrt(3)/2. The entries are sqrt(3)/2,
  // -(sqrt(3)/2)/3 = -1/(2 sqrt(3)) and -(sqrt(3)/2) sqrt(2)/3 = -1/sqrt(6).
  const double e2[2][3] = {{r3 / 2, -1 / (2 * r3), -1 / r6}, {0.5, 0.5, -1 / r2}};
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(h1(k, j), e1[k - 1][j - 1], 1e-15) << k << "," << j;
      EXPECT_NEAR(h2(k, j), e2[k - 1][j - 1], 1e-15) << k << "," << j;
    }
}

TEST(Contrasts, UnitRowsOrthogonalToRootTotals) {
  // The sets run from all-equal totals to totals spread from 0.5 to 1e6, and one of them has M =
  // 2.
  const std::vector<std::vector<double>> totals = {
      {1455, 286, 2137, 1391, 118}, {3, 0.5, 7, 1e6}, {2, 9}, {1, 1, 1, 1, 1, 1, 1}};
  for (const auto& c : totals) {
    const int M = static_cast<int>(c.size());
    for (int type = 0; type <= 1; ++type) {
      const Matrix<double> h = Build(type, c);
      for (int k = 1; k <= M - 1; ++k) {
        double len = 0, dot = 0;
        for (int j = 1; j <= M; ++j) {
          len += h(k, j) * h(k, j);
          dot += h(k, j) * std::sqrt(c[static_cast<std::size_t>(j - 1)]);
        }
        EXPECT_NEAR(len, 1.0, 1e-13) << "type " << type << " k " << k;
        EXPECT_NEAR(dot, 0.0, 1e-9) << "type " << type << " k " << k;
        for (int l = k + 1; l <= M - 1; ++l) {
          double cross = 0;
          for (int j = 1; j <= M; ++j) cross += h(k, j) * h(l, j);
          if (type == 0) { EXPECT_NEAR(cross, 0.0, 1e-13) << k << " vs " << l; }
          // Change-point contrasts share their leading columns, so every pair is expected to be
          // clearly non-orthogonal.
          if (type == 1) { EXPECT_GT(std::fabs(cross), 1e-3) << k << " vs " << l; }
        }
      }
      // The last contrast is the same in both matrices; for M = 2 it is the only one.
      const Matrix<double> other = Build(1 - type, c);
      // For k = M - 1 the rest in HCC_2 is column M alone, so both matrices pool the first M - 1
      // columns against column M.
      for (int j = 1; j <= M; ++j) EXPECT_NEAR(h(M - 1, j), other(M - 1, j), 1e-15);
      if (M == 2) {
        const double w = std::sqrt(1 / c[0] + 1 / c[1]);
        EXPECT_NEAR(h(1, 1), 1 / (w * std::sqrt(c[0])), 1e-15);
        EXPECT_NEAR(h(1, 2), -1 / (w * std::sqrt(c[1])), 1e-15);
      }
    }
  }
}

// Only the leading (M - 1) x M part of a larger matrix is written; with one column, nothing.
TEST(Contrasts, WriteOnlyTheLeadingPart) {
  for (int type = 0; type <= 1; ++type) {
    SCOPED_TRACE(type);
    // With M = 1 there are no contrasts and both loops run zero times, so the whole matrix stays
    // at -99.
    Matrix<double> one(2, 2, -99.0);
    if (type == 0) MAINPROC::HCC_1(1, Totals({5}), one); else MAINPROC::HCC_2(1, Totals({5}), one);
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= 2; ++j) EXPECT_EQ(one(k, j), -99.0) << k << "," << j;
    Matrix<double> big(3, 4, -99.0);
    if (type == 0) MAINPROC::HCC_1(3, Totals({1, 1, 2}), big); else MAINPROC::HCC_2(3, Totals({1, 1, 2}), big);
    for (int k = 1; k <= 3; ++k)
      for (int j = 1; j <= 4; ++j) EXPECT_EQ(big(k, j) == -99.0, k == 3 || j == 4) << k << "," << j;
    // For k = 1, column 3 lies past k + 1: HCC_1 zeroes it, while HCC_2 gives it -1/sqrt(6).
    EXPECT_EQ(big(1, 3), type == 0 ? 0.0 : -1 / std::sqrt(6.0));  // HCC_1 clears past column k + 1
  }
}

TEST(StandardizedTable, IndependenceGivesRootExpected) {
  // Cells R(i) * C(j) / T exactly: Z is sqrt(R(i) * C(j) / T), row by row.
  const std::vector<double> r = {10, 30}, c = {8, 12, 20};
  const double T = 40;
  Matrix<double> dat(2, 3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) dat(i, j) = r[i - 1] * c[j - 1] / T;
  Vector<double> R = Totals(r), C = Totals(c), Z(6, -1.0);
  MAINPROC::HZ(2, 3, dat, T, R, C, Z);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(Z((i - 1) * 3 + j), std::sqrt(r[i - 1] * c[j - 1] / T), 1e-14) << i << "," << j;
}

}  // namespace
