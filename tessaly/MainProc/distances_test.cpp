#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace {

using platform::Matrix;
using platform::Vector;

TEST(PackedPairIndex, Examples) {
  EXPECT_EQ(MAINPROC::IOFFSET(5, 1, 2), 1);
  EXPECT_EQ(MAINPROC::IOFFSET(5, 1, 5), 4);
  EXPECT_EQ(MAINPROC::IOFFSET(5, 2, 3), 5);
  EXPECT_EQ(MAINPROC::IOFFSET(5, 4, 5), 10);
}

TEST(PackedPairIndex, RunsThroughTheUpperTriangleRowByRow) {
  for (int N : {2, 3, 7, 40}) {
    int expected = 0;
    for (int I = 1; I < N; ++I)
      for (int J = I + 1; J <= N; ++J) EXPECT_EQ(MAINPROC::IOFFSET(N, I, J), ++expected);
    EXPECT_EQ(expected, N * (N - 1) / 2);
  }
  // The largest table the run admits (N * N within 32 bits): the last pair is NP.
  const int N = 46340;
  EXPECT_EQ(MAINPROC::IOFFSET(N, N - 1, N), static_cast<int>(static_cast<long long>(N) * (N - 1) / 2));
}

// The distances of a table through HZ, HCC_1/HCC_2 and HDIS.
struct Distances {
  Distances(const std::vector<std::vector<double>>& rows, int type) {
    N = static_cast<int>(rows.size());
    M = static_cast<int>(rows[0].size());
    dat.assign(N, M);
    R.assign(N);
    C.assign(M);
    double T = 0;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= M; ++j) {
        dat(i, j) = rows[i - 1][j - 1];
        R(i) += dat(i, j);
        C(j) += dat(i, j);
        T += dat(i, j);
      }
    Z.assign(N * M);
    MAINPROC::HZ(N, M, dat, T, R, C, Z);
    H.assign(M - 1, M);
    if (type == 0) MAINPROC::HCC_1(M, C, H); else MAINPROC::HCC_2(M, C, H);
    diss.assign(N * (N - 1) / 2, -1.0);
    MAINPROC::HDIS(N, M, N * (N - 1) / 2, R, Z, H, diss);
  }
  double operator()(int i, int j) const { return diss(MAINPROC::IOFFSET(N, i, j)); }
  int N, M;
  Matrix<double> dat, H;
  Vector<double> R, C, Z, diss;
};

TEST(RowDistances, OrthogonalContrastsGiveTheChiSquaredDistanceOfTheProfiles) {
  const std::vector<std::vector<double>> rows = {
      {12, 7, 3, 9, 1}, {5, 11, 8, 2, 6}, {1, 1, 0.5, 4, 2}, {30, 2, 2, 2, 9}};
  const Distances d(rows, 0);
  for (int a = 1; a <= d.N; ++a)
    for (int b = a + 1; b <= d.N; ++b) {
      // (1 / (1/R_a + 1/R_b)) * sum_j T / C_j (p_a(j) - p_b(j))^2, formed here directly.
      double T = 0;
      for (int j = 1; j <= d.M; ++j) T += d.C(j);
      double s = 0;
      for (int j = 1; j <= d.M; ++j) {
        const double diff = rows[a - 1][j - 1] / d.R(a) - rows[b - 1][j - 1] / d.R(b);
        s += T / d.C(j) * diff * diff;
      }
      const double expected = s / (1 / d.R(a) + 1 / d.R(b));
      EXPECT_NEAR(d(a, b), expected, 1e-12 * expected) << a << "," << b;
    }
}

TEST(RowDistances, EqualProfilesSingleColumnAndTwoRows) {
  // Rows 1 and 3 have the same profile at different totals.
  const Distances d({{2, 4, 6}, {5, 1, 1}, {20, 40, 60}}, 1);
  EXPECT_NEAR(d(1, 3), 0.0, 1e-12);
  EXPECT_GT(d(1, 2), 1.0);
  const Distances one({{3}, {5}, {9}}, 0);  // M = 1: no contrast, every distance 0
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(one.diss(k), 0.0);
  const Distances two({{3, 1}, {1, 3}}, 0);
  // 2 x 2: the distance is Pearson's X^2 of the table, here 2.0.
  EXPECT_NEAR(two.diss(1), 2.0, 1e-13);
}

// HDIS writes the N (N - 1) / 2 entries of its table and nothing beyond: with N = 2 entry 1
// only, with N = 1 none.
TEST(RowDistances, WritesOnlyTheEntriesOfItsPairs) {
  const Distances two({{3, 1}, {1, 3}}, 0);
  Vector<double> diss(3, -1.0);
  MAINPROC::HDIS(2, 2, 1, two.R, two.Z, two.H, diss);
  EXPECT_NEAR(diss(1), 2.0, 1e-13);
  EXPECT_EQ(diss(2), -1.0);
  EXPECT_EQ(diss(3), -1.0);
  const Distances single({{3, 1, 2}}, 0);
  Vector<double> none(2, -1.0);
  MAINPROC::HDIS(1, 3, 0, single.R, single.Z, single.H, none);
  EXPECT_EQ(none(1), -1.0);
  EXPECT_EQ(none(2), -1.0);
}

TEST(RowDistances, SwappingTheGroupsKeepsTheDistance) {
  const Distances d({{12, 7, 3, 9}, {5, 11, 8, 2}, {4, 4, 1, 7}}, 1);
  Vector<double> a(3, 0.0), b(3, 0.0);
  // Group {1, 3} against {2}: the weights of HCLST's pooled form.
  const double Ra = d.R(1) + d.R(3), Rb = d.R(2);
  const double w = 1 / std::sqrt(1 / Ra + 1 / Rb);
  a(1) = w * std::sqrt(d.R(1)) / Ra;
  a(3) = w * std::sqrt(d.R(3)) / Ra;
  a(2) = -(w * std::sqrt(d.R(2)) / Rb);
  for (int i = 1; i <= 3; ++i) b(i) = -a(i);
  const double x = MAINPROC::SCALARX(3, 4, a, d.Z, d.H);
  EXPECT_EQ(x, MAINPROC::SCALARX(3, 4, b, d.Z, d.H));
  // Change-point contrasts give the cumulative chi-squared distance of the pooled profiles:
  // R_a R_b / (R_a + R_b) * sum_k T^2 D_k^2 / (CC_k (T - CC_k)), D_k the difference of the
  // cumulative profiles at column k. Pooled rows {16, 11, 4, 16} (R_a = 47) and {5, 11, 8, 2}
  // (R_b = 26); column totals 21, 22, 12, 18, T = 73.
  const double pa[4] = {16, 11, 4, 16}, pb[4] = {5, 11, 8, 2}, cc[3] = {21, 43, 55};
  double sum = 0, Fa = 0, Fb = 0;
  for (int k = 0; k < 3; ++k) {
    Fa += pa[k] / 47;
    Fb += pb[k] / 26;
    sum += 73.0 * 73.0 * (Fa - Fb) * (Fa - Fb) / (cc[k] * (73 - cc[k]));
  }
  const double expected = 47.0 * 26.0 / 73.0 * sum;
  EXPECT_NEAR(x, expected, 1e-12 * expected);
  // The pooled 2-row table has the same column totals, hence the same contrasts and distance.
  const Distances pooled({{16, 11, 4, 16}, {5, 11, 8, 2}}, 1);
  EXPECT_NEAR(pooled(1, 2), expected, 1e-12 * expected);
}

}  // namespace

namespace {

// The distance sum formed contrast by contrast, in the order of the definition: for each k the
// terms (a(i) * HCC(k, j)) * Z(i, j) over rows i and then columns j, and the squares of the sums
// added in k order. Both kernels must give exactly these bits, for every number of contrasts
// (those with sums held in registers and the rest) and with rows of weight 0 left out.
double ContrastByContrast(int N, int M, const Vector<double>& A, const Vector<double>& Z,
                          const Matrix<double>& HCC) {
  double result = 0.0;
  for (int k = 1; k <= M - 1; ++k) {
    double s = 0.0;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= M; ++j) s = s + (A(i) * HCC(k, j)) * Z((i - 1) * M + j);
    result = result + s * s;
  }
  return result;
}

TEST(RowDistances, ListedRowsGiveTheBitsOfTheSumOverEveryRow) {
  std::uint64_t x = 12345;
  auto next = [&x] {  // uniform in (-1, 1), from a 64-bit linear congruential sequence
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x >> 11) * 0x1p-52 - 1.0;
  };
  const int N = 9;
  for (int M = 2; M <= 18; ++M) {
    Vector<double> Z(N * M), A(N, 0.0);
    Matrix<double> HCC(M - 1, M);
    for (int t = 1; t <= N * M; ++t) Z(t) = next() * 7.0;
    for (int k = 1; k <= M - 1; ++k)
      for (int j = 1; j <= M; ++j) HCC(k, j) = next();
    const std::vector<int> rows = {2, 3, 5, 8};  // ascending; the other rows weigh 0
    for (int i : rows) A(i) = next() * 3.0;
    const double expected = ContrastByContrast(N, M, A, Z, HCC);
    EXPECT_EQ(MAINPROC::SCALARX(N, M, A, Z, HCC), expected) << "M = " << M;
    EXPECT_EQ(MAINPROC::SCALARX_ROWS(rows.data(), 4, M, A, Z, HCC), expected) << "M = " << M;
  }
}

}  // namespace
