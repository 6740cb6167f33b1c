// SORTLIB: sorting of 32-bit integers, reals and fixed-length texts.
//
// Shell sorts: twelve members over three kinds of key (32-bit integers, reals, texts), both
// directions, in place or by index. Every member builds the gap table 1, 3, 7, 16, 37, ... and
// runs one gapped insertion pass per gap, largest first, with a strict comparison, so equal keys
// end in the order the passes leave them (the sort is not stable). The index members (names with
// IX) leave D untouched, set IX(k) = k for k = 1..N and reorder IX(1..N) so that D(IX(1..N)) is
// in order. Only the first N elements take part; N <= 0 touches nothing. A count N larger than D
// (or IX) is a program fault: the run ends with a fatal error naming the routine.
//
// Key order: integers signed; reals by the IEEE comparison (-0.0 equals +0.0, a NaN key never
// moves and stops an element that meets it); texts by TextOrder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fortran_array.h"

namespace SORTLIB {

using IntVector = platform::Vector<std::int32_t>;
using RealVector = platform::Vector<double>;
using SingleVector = platform::Vector<float>;
using TextVector = platform::Vector<std::string>;

// Text order of the module: byte by byte as unsigned 8-bit codes, the first differing byte
// deciding; a shorter text counts as followed by blanks. No case folding, no locale.
// Negative, zero or positive as A sorts before, with or after B.
int TextOrder(std::string_view A, std::string_view B);

// Ascending (SORT) and descending (SORT2) in place.
void SORT_I4(IntVector& D, const int& N);
void SORT2_I4(IntVector& D, const int& N);
void SORT_R8(RealVector& D, const int& N);
// Descending, single-precision keys moved unchanged.
void SORT2_R8(SingleVector& D, const int& N);
// Texts of one length L each (a fixed-length text is a std::string of exactly its length).
void SORT_C(TextVector& D, const int& N);
void SORT2_C(TextVector& D, const int& N);

// Ascending (SORTIX) and descending (SORT2IX) by index.
void SORTIX_I4(const IntVector& D, IntVector& IX, const int& N);
void SORT2IX_I4(const IntVector& D, IntVector& IX, const int& N);
void SORTIX_R8(const RealVector& D, IntVector& IX, const int& N);
void SORT2IX_R8(const RealVector& D, IntVector& IX, const int& N);
void SORTIX_C(const TextVector& D, IntVector& IX, const int& N);
void SORT2IX_C(const TextVector& D, IntVector& IX, const int& N);

}  // namespace SORTLIB
