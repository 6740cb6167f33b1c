// SORTLIB quicksorts: ascending order in place (QUICKSORT_) or by an index vector
// (QUICKSORTIX_: IX is set to 1..N and permuted so that D(IX(1)) <= ... <= D(IX(N)); D is not
// changed). The last element of each range is the pivot; the sort is not stable. Arrays are
// 1-based; only the first N elements take part, and N <= 0 touches nothing. A count larger than
// an array is limited to the array's extent, so nothing outside it is read or written.
// Texts all have one length; they compare as unsigned bytes, the first difference deciding.
// NaN keys have no place in the order, but never make a sort leave its range.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fortran_array.h"

namespace SORTLIB {

void QUICKSORT_I4(platform::Vector<std::int32_t>& D, int N);
void QUICKSORTIX_I4(const platform::Vector<std::int32_t>& D, platform::Vector<std::int32_t>& IX, int N);
void QUICKSORT_R8(platform::Vector<double>& D, int N);
void QUICKSORTIX_R8(const platform::Vector<double>& D, platform::Vector<std::int32_t>& IX, int N);
void QUICKSORT_C(platform::Vector<std::string>& D, int N);
void QUICKSORTIX_C(const platform::Vector<std::string>& D, platform::Vector<std::int32_t>& IX, int N);

}  // namespace SORTLIB
