// Agglomerative clustering of the rows of the current table by the generalized chi-squared
// distance, with the clustering section of the report.
#pragma once

#include <functional>
#include <string>

#include "platform/fortran_array.h"

namespace MAINPROC {

using LineSink = std::function<void(const std::string&)>;

// The clustering itself: merges the N rows step by step into the merge list IA, IB, CRIT
// (steps 1..N-1) and writes the section's lines through `out` (compact form, or every step in
// detail when `detailed`). NO gives the printed row number of each current row. DISS holds the
// row-pair distances on entry; the pairs of each merged cluster are overwritten.
void HCLST_RUN(int N, int M, const platform::Vector<double>& R, const platform::Vector<double>& Z,
               const platform::Matrix<double>& HCC, platform::Vector<int>& IA,
               platform::Vector<int>& IB, platform::Vector<double>& CRIT,
               platform::Vector<int>& NN, platform::Vector<double>& DISNN,
               platform::Vector<double>& DISS, const platform::Vector<int>& NO, bool detailed,
               const LineSink& out);

// The pass's clustering: HCLST_RUN with the second print switch, the current row numbers and
// the report and window as the output.
void HCLST(int N, int M, int NP, const platform::Vector<double>& R,
           const platform::Vector<double>& Z, const platform::Matrix<double>& HCC,
           platform::Vector<int>& IA, platform::Vector<int>& IB, platform::Vector<double>& CRIT,
           platform::Vector<int>& NN, platform::Vector<double>& DISNN,
           platform::Vector<double>& DISS);

}  // namespace MAINPROC
