/*
 * Pools the table as read by the final groups and reports what share of the whole table's largest
 * root the pooled table keeps. Each group is stored under a representative row r, where NGS(r) > 0
 * marks a group and IGS(r, 1..NGS(r)) lists its rows as read. SUMMARY lists the groups, runs
 * CONT_RATIO on the run-wide arrays and MY_COMMON, writes both roots and the percentage, then ends
 * the run.
 */
#include "tessaly/MainProc/cont_ratio.h"

#include <string>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace MAINPROC {

void CONT_RATIO(int N0, int M0, const platform::Matrix<double>& DAT0, int CONTRAST_TYPE,
                const platform::Vector<int>& NGS, const platform::Matrix<int>& IGS, double ROOT0,
                double& ROOT, double& PCT) {
  int Kf = 0;
  for (int r = 1; r <= N0; ++r)
    if (NGS(r) > 0) ++Kf;

  // The table starts at zero because each pooled row adds up the counts of all its members; pooled
  // rows follow the order of their representative rows.
  platform::Matrix<double> DAT2(Kf, M0, 0.0);
  int g = 0;
  for (int r = 1; r <= N0; ++r) {
    if (NGS(r) <= 0) continue;
    ++g;
    for (int v = 1; v <= NGS(r); ++v) {
      const int row = IGS(r, v);
      for (int j = 1; j <= M0; ++j) DAT2(g, j) += DAT0(row, j);
    }
  }

  double P = 0.0;
  // Only the Kf pooled rows are tested; the matrix print follows OUTF[4], while the plot is always
  // requested.
  WHTEST_GSD(Kf, M0, N0, DAT2, CONTRAST_TYPE, MY_COMMON.OUTF[4], true, ROOT, P);
  // Example: ROOT 12.5 against ROOT0 50 gives 25 (%).
  PCT = ROOT / ROOT0;
  PCT = PCT * 100.0;
}

void SUMMARY() {
  using STRINGLIB::DTOA;
  using STRINGLIB::ITOC;
  WriteLine(" ## Summary of classifications and relative contribution (%) ##");
  WriteLine("");
  const int N0 = MY_COMMON.N0;
  for (int r = 1; r <= N0; ++r) {
    if (NGS(r) <= 0) continue;
    std::string line = " G[" + ITOC(r) + "] = ";
    for (int v = 1; v <= NGS(r); ++v) line += ITOC(IGS(r, v)) + " ";
    WriteLine(line);
  }
  WriteLine("");

  double ROOT = 0.0;
  double PCT = 0.0;
  CONT_RATIO(N0, MY_COMMON.M0, DAT0, MY_COMMON.CONTRAST_TYPE, NGS, IGS, MY_COMMON.ROOT0, ROOT,
             PCT);

  WriteLine(" Largest root (Summary, Original) = (" + DTOA(ROOT, 13, 3) + ",  " +
            DTOA(MY_COMMON.ROOT0, 13, 3) + ")");
  WriteLine("");
  WriteLine(" Relative contribution (%) = " + DTOA(PCT, 8, 2));
  WriteLine("");
  WriteLine(" ## End of summary ##");
  WriteLine("");
  END_OF_RUN();
}

}  // namespace MAINPROC
