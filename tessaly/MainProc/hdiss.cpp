// The data report of a pass, its contrasts and distances, and in the first pass the
// goodness-of-fit test for independence.
#include <string>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

using STRINGLIB::DTOA;
using STRINGLIB::DTOC;
using STRINGLIB::ITOA;
using STRINGLIB::ITOC;

void HDISS(int N, int M, int NP, int PASS, int CONTRAST_TYPE, const platform::Matrix<double>& DAT,
           platform::Vector<double>& R, platform::Vector<double>& C, platform::Vector<double>& Z,
           platform::Matrix<double>& HCC, platform::Vector<double>& DISS) {
  // Column, row and grand totals, each sum in increasing index order.
  for (int j = 1; j <= M; ++j) {
    double s = 0.0;
    for (int i = 1; i <= N; ++i) s = s + DAT(i, j);
    C(j) = s;
  }
  for (int i = 1; i <= N; ++i) {
    double s = 0.0;
    for (int j = 1; j <= M; ++j) s = s + DAT(i, j);
    R(i) = s;
  }
  double T = 0.0;
  for (int i = 1; i <= N; ++i) T = T + R(i);

  // Title of the data section.
  WriteLine((PASS == 1 ? std::string(" ## Basic data ##   [N = ")
                       : std::string(" ## Reshuffled data ##   [N = ")) +
            ITOC(N) + ",  M = " + ITOC(M) + "]");
  WriteLine("");

  // The table, under the column numbers as read.
  {
    std::string header = "     ";
    for (int j = 1; j <= M; ++j) header += ITOA(MO(j), 10);
    WriteLine(header);
    WriteLine(std::string(10 * static_cast<std::size_t>(M) + 5, '-'));
    for (int i = 1; i <= N; ++i) {
      std::string line = ITOA(NO(i), 5);
      for (int j = 1; j <= M; ++j) line += DTOA(DAT(i, j), 10, 1);
      WriteLine(line);
    }
    WriteLine("");
  }

  // Contrasts, standardized table and distances (MAIN admits contrast types 0 and 1 only).
  if (CONTRAST_TYPE == 0 || CONTRAST_TYPE == 1) {
    HZ(N, M, DAT, T, R, C, Z);
    if (CONTRAST_TYPE == 0)
      HCC_1(M, C, HCC);
    else
      HCC_2(M, C, HCC);
    if (MY_COMMON.OUTF[1]) {
      WriteLine(CONTRAST_TYPE == 0 ? " Orthogonal type contrast matrix"
                                   : " Change-point type contrast matrix");
      WriteLine("");
      for (int k = 1; k <= M - 1; ++k) {
        std::string line;
        for (int j = 1; j <= M; ++j) line += DTOA(HCC(k, j), 10, 3);
        WriteLine(line);
      }
      WriteLine("");
    }
    HDIS(N, M, NP, R, Z, HCC, DISS);
  }

  // Distance table: an upper triangle, row I holding the distances to rows I+1..N.
  WriteLine(" Chi-squared distance between the two rows");
  WriteLine("");
  {
    std::string header = "     ";
    for (int j = 2; j <= N; ++j) header += ITOA(NO(j), 10);
    WriteLine(header);
    WriteLine(std::string(10 * static_cast<std::size_t>(N - 1) + 5, '-'));
    for (int I = 1; I <= N - 1; ++I) {
      std::string line = ITOA(NO(I), 5);
      line += std::string(10 * static_cast<std::size_t>(I - 1), ' ');
      for (int J = I + 1; J <= N; ++J) line += DTOA(DISS(IOFFSET(N, I, J)), 10, 3);
      WriteLine(line);
    }
    WriteLine("");
  }

  // End of the data section; later passes return here.
  WriteLine(PASS == 1 ? " ## End of basic data ##" : " ## End of reshuffled data ##");
  WriteLine("");
  if (PASS != 1) return;

  // Goodness-of-fit test of the table as read.
  const std::string MATRIX_LABEL = CONTRAST_TYPE == 1 ? "Non-orthogonal " : "";
  WriteLine(" ## Goodness of fit test for independence by largest root of " + MATRIX_LABEL +
            "Wishart matrix ##");
  WriteLine("");
  double ROOT = 0.0, P = 0.0;
  WHTEST_GSD(N, M, N, DAT, CONTRAST_TYPE, MY_COMMON.OUTF[3], true, ROOT, P);
  const char SIG_MARK = Significant(P) ? '*' : ' ';
  WriteLine(" Largest root = " + DTOA(ROOT, 13, 3) + SIG_MARK + "   p = " + DTOC(P) + " by " +
            MATRIX_LABEL + "Wishart(" + ITOC(N - 1) + "," + ITOC(M - 1) + ")");
  WriteLine("");
  WriteLine(" ## End of goodness of fit test ##");
  WriteLine("");

  // Independence not rejected ends the run; a P that is not a number goes on.
  if (P > MY_COMMON.ALPHA) END_OF_RUN();
  MY_COMMON.ROOT0 = ROOT;
}

}  // namespace MAINPROC
