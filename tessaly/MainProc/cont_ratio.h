// Summary of the final classification: the table as read pooled by the final groups, its
// largest root and its relative contribution to the largest root of the whole table.
#pragma once

#include "platform/fortran_array.h"

namespace MAINPROC {

// Pools the N0 x M0 table DAT0 by the final groups (NGS, IGS; by row number as read), tests the
// pooled table by its largest root (its output follows in the report and the window) and
// returns that root in ROOT and PCT = ROOT / ROOT0 * 100.
void CONT_RATIO(int N0, int M0, const platform::Matrix<double>& DAT0, int CONTRAST_TYPE,
                const platform::Vector<int>& NGS, const platform::Matrix<int>& IGS, double ROOT0,
                double& ROOT, double& PCT);

// The summary section of a run whose classification is final (NGS, IGS complete): the final
// groups, the summary test, the relative contribution; then the end of the run (END_OF_RUN).
[[noreturn]] void SUMMARY();

}  // namespace MAINPROC
