// Generalized chi-squared distances between rows, stored by pair.
#include <cmath>

#include "tessaly/MainProc/MainProc.h"

namespace MAINPROC {

int IOFFSET(int N, int I, int J) {
  // Formed in 64 bits; MAIN admits only tables whose N(N-1)/2 pairs fit in 32 bits.
  const long long n = N, i = I, j = J;
  return static_cast<int>((i - 1) * n + j - i * (i + 1) / 2);
}

double SCALARX(int N, int M, const platform::Vector<double>& A, const platform::Vector<double>& Z,
               const platform::Matrix<double>& HCC) {
  double result = 0.0;
  for (int k = 1; k <= M - 1; ++k) {
    double s = 0.0;
    for (int i = 1; i <= N; ++i) {
      const double a = A(i);
      // A row of weight 0 adds only zeros to s (Z is finite for the tables MAIN admits), so it
      // is skipped: a distance then costs in proportion to the rows that it pools.
      if (a == 0.0) continue;
      const std::size_t base = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(M);
      const double* z = Z.data() + base;
      for (int j = 1; j <= M; ++j) s = s + (a * HCC(k, j)) * z[j - 1];
    }
    result = result + s * s;
  }
  return result;
}

void HDIS(int N, int M, int NP, const platform::Vector<double>& R,
          const platform::Vector<double>& Z, const platform::Matrix<double>& HCC,
          platform::Vector<double>& DISS) {
  (void)NP;
  platform::Vector<double> A(N, 0.0);
  for (int I = 1; I <= N; ++I) {
    for (int J = I + 1; J <= N; ++J) {
      const double w = 1.0 / std::sqrt(1.0 / R(I) + 1.0 / R(J));
      A(I) = w / std::sqrt(R(I));
      A(J) = -(w / std::sqrt(R(J)));
      DISS(IOFFSET(N, I, J)) = SCALARX(N, M, A, Z, HCC);
      // Back to all zeros for the next pair: only these two weights were set.
      A(I) = 0.0;
      A(J) = 0.0;
    }
  }
}

}  // namespace MAINPROC
