// Contrast matrices of the column totals and the standardized table.
#include <cmath>

#include "tessaly/MainProc/MainProc.h"

namespace MAINPROC {

namespace {
void RunningSums(int M, const platform::Vector<double>& C, platform::Vector<double>& CC) {
  CC.assign(M);
  double s = 0.0;
  for (int j = 1; j <= M; ++j) {
    s = s + C(j);
    CC(j) = s;
  }
}
}  // namespace

// Orthogonal (Helmert-type) contrasts: contrast k sets the first k columns, pooled, against
// column k+1.
void HCC_1(int M, const platform::Vector<double>& C, platform::Matrix<double>& HCC) {
  platform::Vector<double> CC;
  RunningSums(M, C, CC);
  for (int k = 1; k <= M - 1; ++k)
    for (int j = 1; j <= M; ++j) HCC(k, j) = 0.0;
  for (int k = 1; k <= M - 1; ++k) {
    const double w = std::sqrt(1.0 / CC(k) + 1.0 / C(k + 1));
    const double f = 1.0 / w;
    for (int j = 1; j <= k; ++j) HCC(k, j) = f * std::sqrt(C(j)) / CC(k);
    HCC(k, k + 1) = -(f * std::sqrt(C(k + 1)) / C(k + 1));
  }
}

// Change-point (cumulative) contrasts: contrast k sets the first k columns against the rest.
void HCC_2(int M, const platform::Vector<double>& C, platform::Matrix<double>& HCC) {
  platform::Vector<double> CC;
  RunningSums(M, C, CC);
  if (M < 1) return;
  const double S = CC(M);
  for (int k = 1; k <= M - 1; ++k) {
    const double w = std::sqrt(1.0 / CC(k) + 1.0 / (S - CC(k)));
    const double f = 1.0 / w;
    for (int j = 1; j <= k; ++j) HCC(k, j) = f * std::sqrt(C(j)) / CC(k);
    for (int j = k + 1; j <= M; ++j) HCC(k, j) = -(f * std::sqrt(C(j)) / (S - CC(k)));
  }
}

void HZ(int N, int M, const platform::Matrix<double>& DAT, double T,
        const platform::Vector<double>& R, const platform::Vector<double>& C,
        platform::Vector<double>& Z) {
  int p = 0;
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= M; ++j) {
      ++p;
      Z(p) = DAT(i, j) / std::sqrt(R(i) * C(j) / T);
    }
}

}  // namespace MAINPROC
