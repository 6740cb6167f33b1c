// Generalized chi-squared distances between rows, stored by pair.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "tessaly/MainProc/MainProc.h"

namespace MAINPROC {

int IOFFSET(int N, int I, int J) {
  // Formed in 64 bits; MAIN admits only tables whose N(N-1)/2 pairs fit in 32 bits.
  const long long n = N, i = I, j = J;
  return static_cast<int>((i - 1) * n + j - i * (i + 1) / 2);
}

namespace {
// Two doubles side by side: each lane is rounded as the scalar operation on its own would be.
typedef double Pair __attribute__((vector_size(16)));

Pair LoadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The running sums of the K contrasts over the listed rows, two to a vector register. KC is the
// number of contrasts when it is known at compile time (the sums then stay in registers), 0 when
// it is only known at run time.
template <int KC>
double ContrastSums(const int* ROWS, int COUNT, int M, const platform::Vector<double>& A,
                    const platform::Vector<double>& Z, const platform::Matrix<double>& HCC) {
  const int K = KC > 0 ? KC : M - 1;
  const int pairs = K / 2;
  constexpr int kFixedPairs = KC > 0 ? KC / 2 + 1 : 1;
  Pair fixed[kFixedPairs] = {};
  thread_local std::vector<Pair> grown;
  Pair* s = fixed;
  if (KC == 0) {
    grown.assign(static_cast<std::size_t>(pairs) + 1, Pair{0.0, 0.0});
    s = grown.data();
  }
  double last = 0.0;  // the sum of contrast K when K is odd
  const double* h = HCC.data();
  const std::size_t ldh = static_cast<std::size_t>(HCC.ld());
  for (int t = 0; t < COUNT; ++t) {
    const int i = ROWS[t];
    const double a = A(i);
    // A row of weight 0 adds only zeros (Z is finite for the tables MAIN admits).
    if (a == 0.0) continue;
    const Pair aa = {a, a};
    const double* z = Z.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(M);
    for (int j = 0; j < M; ++j) {
      const double* hj = h + static_cast<std::size_t>(j) * ldh;  // HCC(1..K, j + 1)
      const double zj = z[j];
      const Pair zz = {zj, zj};
      for (int q = 0; q < pairs; ++q) s[q] = s[q] + (aa * LoadPair(hj + 2 * q)) * zz;
      if (K % 2 != 0) last = last + (a * hj[K - 1]) * zj;
    }
  }
  double result = 0.0;
  for (int q = 0; q < pairs; ++q) {
    result = result + s[q][0] * s[q][0];
    result = result + s[q][1] * s[q][1];
  }
  if (K % 2 != 0) result = result + last * last;
  return result;
}

}  // namespace

double SCALARX_ROWS(const int* ROWS, int COUNT, int M, const platform::Vector<double>& A,
                    const platform::Vector<double>& Z, const platform::Matrix<double>& HCC) {
  // One running sum per contrast k, all advanced together: each still adds its terms
  // (a * HCC(k, j)) * z(i, j) in the order of rows i and then columns j, so it has the bits of a
  // sum formed contrast by contrast, while the sums of different contrasts proceed side by side.
  switch (M - 1) {
    case 1: return ContrastSums<1>(ROWS, COUNT, M, A, Z, HCC);
    case 2: return ContrastSums<2>(ROWS, COUNT, M, A, Z, HCC);
    case 3: return ContrastSums<3>(ROWS, COUNT, M, A, Z, HCC);
    case 4: return ContrastSums<4>(ROWS, COUNT, M, A, Z, HCC);
    case 5: return ContrastSums<5>(ROWS, COUNT, M, A, Z, HCC);
    case 6: return ContrastSums<6>(ROWS, COUNT, M, A, Z, HCC);
    case 7: return ContrastSums<7>(ROWS, COUNT, M, A, Z, HCC);
    case 8: return ContrastSums<8>(ROWS, COUNT, M, A, Z, HCC);
    case 9: return ContrastSums<9>(ROWS, COUNT, M, A, Z, HCC);
    case 10: return ContrastSums<10>(ROWS, COUNT, M, A, Z, HCC);
    case 11: return ContrastSums<11>(ROWS, COUNT, M, A, Z, HCC);
    case 12: return ContrastSums<12>(ROWS, COUNT, M, A, Z, HCC);
    default: return M - 1 < 1 ? 0.0 : ContrastSums<0>(ROWS, COUNT, M, A, Z, HCC);
  }
}

double SCALARX(int N, int M, const platform::Vector<double>& A, const platform::Vector<double>& Z,
               const platform::Matrix<double>& HCC) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(N));
  for (int i = 1; i <= N; ++i)
    if (A(i) != 0.0) rows.push_back(i);
  return SCALARX_ROWS(rows.data(), static_cast<int>(rows.size()), M, A, Z, HCC);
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
      const int rows[2] = {I, J};
      DISS(IOFFSET(N, I, J)) = SCALARX_ROWS(rows, 2, M, A, Z, HCC);
      // Back to all zeros for the next pair: only these two weights were set.
      A(I) = 0.0;
      A(J) = 0.0;
    }
  }
}

}  // namespace MAINPROC
