// The grouping of the current rows after a number of merge steps of the clustering.
#pragma once

#include "platform/fortran_array.h"

namespace MAINPROC {

// Applies merge steps 1..L of the merge list (IA(s) keeps, IB(s) is absorbed) to N singleton
// groups. NG(k) is the size of the group represented by row k (0 when k represents none) and
// IG(k, 1..NG(k)) its members in merge order; IG(k, 1) = k. NG needs N entries, IG N x N.
// Entries past NG(k) carry no meaning. Nothing carries over from one call to the next.
void GET_NG_IG(int L, int N, const platform::Vector<int>& IA, const platform::Vector<int>& IB,
               platform::Vector<int>& NG, platform::Matrix<int>& IG);

}  // namespace MAINPROC
