// The dendrogram of one clustering pass: leaf order, picture and leaf line.
#pragma once

#include <string>
#include <vector>

#include "platform/fortran_array.h"

namespace MAINPROC {

// Leaf order of the merge list read from its last step backwards: NORDER(p) is the cluster drawn
// at position p, HEIGHT(p) the level at which it joins the leaves to its left (LEV for p = 1),
// CRITVAL(p) the distance of that merge (0 for p = 1). Needs N >= 2 and 2 <= LEV <= N.
void HCDEN_ORDER(int N, int LEV, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
                 const platform::Vector<double>& CRIT, platform::Vector<int>& NORDER,
                 platform::Vector<int>& HEIGHT, platform::Vector<double>& CRITVAL);

// The report-only lines of the dendrogram: the 3*LEV picture lines (labelled levels included),
// an empty line and the leaf line. NO gives the printed row number of each current row.
std::vector<std::string> HCDEN_LINES(int LEV, const platform::Vector<int>& NORDER,
                                     const platform::Vector<int>& HEIGHT,
                                     const platform::Vector<double>& CRITVAL,
                                     const platform::Vector<int>& NO);

// Draws the dendrogram of the pass into the report and closes the clustering section in the
// report and the window. A table of one row has no merge: only the closing lines are written.
void HCDEN(int N, int LEV, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
           const platform::Vector<double>& CRIT, platform::Vector<int>& NORDER,
           platform::Vector<int>& HEIGHT, platform::Vector<double>& CRITVAL);

}  // namespace MAINPROC
