// Search of one pass for a significant classification, with the stopping rule.
#pragma once

#include "platform/fortran_array.h"

namespace MAINPROC {

// Walks through the classifications into K = 2..N clusters of the pass's merge list (IA, IB),
// with a between test for each K and, after a significant one, a within test for each cluster
// of two or more rows. When the classification is final it records the groups in NGS and IGS,
// writes the summary and ends the run (it does not return). Otherwise it records the fixed
// groups, replaces DAT, N and M by the rows of the clusters to reshuffle (NO and MO follow) and
// returns for the next pass. NP is not used.
void HALGO(int& N, int& M, int NP, int CONTRAST_TYPE, platform::Matrix<double>& DAT,
           const platform::Vector<int>& IA, const platform::Vector<int>& IB);

}  // namespace MAINPROC
