// SORTLIB insertion sorts of 16- and 32-bit integers, and the comparison functions of every key
// kind. Arrays are 1-based; only D(1..N) takes part. A count larger than the array is limited to
// the array's extent, so nothing outside it is read or written.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fortran_array.h"

namespace SORTLIB {

// Stable insertion sorts in place: ascending (INSERTSORT_) or descending (INSERTSORT2_).
// N < 2 leaves D untouched.
void INSERTSORT_I2(platform::Vector<std::int16_t>& D, int N);
void INSERTSORT2_I2(platform::Vector<std::int16_t>& D, int N);
void INSERTSORT_I4(platform::Vector<std::int32_t>& D, int N);
void INSERTSORT2_I4(platform::Vector<std::int32_t>& D, int N);

// A - B, limited to -32768 .. 32767 where the difference leaves 16 bits.
std::int16_t COMP_I2(std::int16_t A, std::int16_t B);
// -1 if A < B, +1 if A > B, otherwise 0 (a NaN on either side gives 0; -0 equals +0).
std::int16_t COMP_I4(std::int32_t A, std::int32_t B);
std::int16_t COMP_R4(float A, float B);
std::int16_t COMP_R8(double A, double B);
std::int16_t COMP_R16(__float128 A, __float128 B);
// Text order: bytes as unsigned codes, the first difference deciding; the shorter text counts
// as followed by blanks. -1 if A comes first, +1 if B does, 0 if they are equal in this order.
std::int16_t COMP_C(std::string_view A, std::string_view B);

}  // namespace SORTLIB
