// Largest-root test of a table: the standardized contrast matrix W, the singular value
// decomposition of W' (LAPACK DGESVD), and the largest root's p-value.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/lapack.h"
#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StatLIB/StatLIB.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

namespace {
std::string Cell(double x) { return STRINGLIB::DTOA(x, 10, 3); }
}  // namespace

void WriteEigenvalues(std::string_view cells) {
  WriteLine(" Squared singular values of W' (Eigen values of W'W) =");
  WriteLine(cells);
  WriteLine("");
}

void WHTEST_GSD(int NR, int NC, int NREF, const platform::Matrix<double>& DAT, int CONTRAST_TYPE,
                bool PRINT, bool PLOT, double& ROOT, double& P, std::string* EIGENVALUES) {
  ++LARGEST_ROOT_SEAM.calls;
  if (EIGENVALUES) EIGENVALUES->clear();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (CONTRAST_TYPE < 0) {
    // No contrast matrix and no p-value for a negative type; MAIN refuses such tables.
    ROOT = nan;
    P = nan;
    return;
  }
  const int K = NC - 1;  // number of contrasts

  // Totals, each sum in increasing index order.
  platform::Vector<double> R(NR), C(NC);
  for (int j = 1; j <= NC; ++j) {
    double s = 0.0;
    for (int i = 1; i <= NR; ++i) s = s + DAT(i, j);
    C(j) = s;
  }
  double T = 0.0;
  for (int i = 1; i <= NR; ++i) {
    double s = 0.0;
    for (int j = 1; j <= NC; ++j) s = s + DAT(i, j);
    R(i) = s;
  }
  for (int i = 1; i <= NR; ++i) T = T + R(i);

  platform::Matrix<double> HCC(K, NC);
  if (CONTRAST_TYPE == 0)
    HCC_1(NC, C, HCC);
  else
    HCC_2(NC, C, HCC);

  // W = one matrix-vector product per row: column i is sqrt(T / R(i)) * HCC * d.
  platform::Matrix<double> W(K, NR);
  platform::Vector<double> d(NC);
  const char no = 'N', tr = 'T';
  const int one = 1;
  const double zero = 0.0, unit = 1.0;
  for (int i = 1; i <= NR; ++i) {
    if (R(i) == 0.0) {
      // A row of zeros: every entry of d is 0, so its column of W is 0 (the factor sqrt(T / 0)
      // multiplies nothing).
      continue;
    }
    for (int j = 1; j <= NC; ++j) d(j) = DAT(i, j) / std::sqrt(C(j));
    const double alpha = std::sqrt(T / R(i));
    dgemm_(&no, &no, &K, &one, &NC, &alpha, HCC.data(), &K, d.data(), &NC, &zero, W.view().column(i),
           &K, 1, 1);
  }

  // B = W', the input of the decomposition.
  platform::Matrix<double> B(NR, K);
  for (int i = 1; i <= NR; ++i)
    for (int k = 1; k <= K; ++k) B(i, k) = W(k, i);

  if (PRINT) {
    platform::Matrix<double> WW(NR, NR);
    dgemm_(&tr, &no, &NR, &NR, &K, &unit, W.data(), &K, W.data(), &K, &zero, WW.data(), &NR, 1, 1);
    WriteLine(" Matrix W =");
    for (int k = 1; k <= K; ++k) {
      std::string line;
      for (int i = 1; i <= NR; ++i) line += Cell(W(k, i)) + "   ";
      WriteLine(line);
    }
    WriteLine("");
    WriteLine(" Matrix W' =");
    for (int i = 1; i <= NR; ++i) {
      std::string line;
      for (int k = 1; k <= K; ++k) line += Cell(B(i, k)) + "   ";
      WriteLine(line);
    }
    WriteLine("");
    WriteLine(" Matrix W'W =");
    for (int i = 1; i <= NR; ++i) {
      std::string line;
      for (int j = 1; j <= NR; ++j) line += Cell(WW(i, j)) + "   ";
      WriteLine(line);
    }
    WriteLine("");
  }

  // Decomposition: the left singular vectors overwrite the first min(NR, K) columns of B.
  platform::Vector<double> S(K, 0.0);
  platform::Vector<double> ER(K, 0.0);
  platform::Vector<double> U(1, 0.0);
  platform::Matrix<double> VT(K, K);
  const long long lwork64 = 4LL * K + NR + 64LL * (static_cast<long long>(K) + NR);
  const int LWORK = static_cast<int>(lwork64);  // MAIN admits only tables for which it fits
  platform::Vector<double> WORK(LWORK);
  int INFO = 0;
  const char jobu = 'O', jobvt = 'S';
  const int ldu = 1;
  dgesvd_(&jobu, &jobvt, &NR, &K, B.data(), &NR, S.data(), U.data(), &ldu, VT.data(), &K,
          WORK.data(), &LWORK, &INFO, 1, 1);
  for (int k = 1; k <= K; ++k) ER(k) = S(k) * S(k);
  ROOT = K >= 1 ? ER(1) : 0.0;

  // Columns past min(NR, K) of B hold no singular vector: they show as 0.
  const int kmin = std::min(NR, K);
  const bool plot = MY_COMMON.OUTF[5] || PLOT;
  if (INFO == 0) {
    std::string line;
    for (int k = 1; k <= K; ++k) line += Cell(ER(k)) + "   ";
    WriteEigenvalues(line);
    if (EIGENVALUES) *EIGENVALUES = std::move(line);
    if (plot) {
      WriteLine(" Left singular vectors of W' (Eigen vector of W'W) =");
      for (int i = 1; i <= NR; ++i) {
        std::string row;
        for (int k = 1; k <= K; ++k) row += Cell(k <= kmin ? B(i, k) : 0.0) + "  |";
        WriteLine(row);
      }
      WriteLine("");
    }
  }
  if (plot) {
    // Coordinates of the first two singular vectors, each scaled to its singular value.
    platform::Matrix<double> XY(2, NR, 0.0);
    for (int k = 1; k <= 2; ++k) {
      if (k > kmin) continue;
      double s = 0.0;
      for (int i = 1; i <= NR; ++i) s = s + B(i, k) * B(i, k);
      const double f = std::sqrt(ER(k) / s);
      for (int i = 1; i <= NR; ++i) XY(k, i) = f * B(i, k);
    }
    WriteLine(" Normalized eigen vector for plotting");
    WriteLine("");
    std::string header = "     ";
    for (int i = 1; i <= NR; ++i) header += STRINGLIB::ITOA(i, 10);
    WriteLine(header);
    WriteLine(std::string(5 + 10 * static_cast<std::size_t>(NR), '-'));
    static const char* const kLabels[2] = {"    x", "    y"};
    for (int k = 1; k <= 2; ++k) {
      std::string row = kLabels[k - 1];
      for (int i = 1; i <= NR; ++i) row += Cell(XY(k, i));
      WriteLine(row);
    }
    WriteLine("");
  }

  if (CONTRAST_TYPE == 0)
    STATLIB::WISHLEQX(NREF - 1, NC - 1, ROOT, P);
  else
    STATLIB::WISH2LEQX(NR, NC,
                       platform::MatrixView<double>(const_cast<double*>(DAT.data()), DAT.rows(),
                                                    DAT.cols(), DAT.ld()),
                       NREF, ROOT, P);
}

}  // namespace MAINPROC
