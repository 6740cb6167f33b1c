// MATHLIB: combinatorial generators and counters.
//
// Conventions of the module:
// - Scalar sizes and counts are 32-bit signed integers, real values doubles; value arrays are
//   1-based vectors.
// - A generator is a procedure whose last argument is its output count: it sets it to 0 first,
//   and on invalid arguments returns with the count 0 having written nothing. A table with fewer
//   rows than the objects or fewer columns than their width counts as an invalid argument, as do
//   values that a 16-bit entry cannot hold.
// - A counter is a function. The rounded counters compute a double and return it plus 0.5
//   truncated toward zero (RoundedCount): -1 when that does not fit in 32 bits. ENUMCOMB returns
//   the double itself.
// - No routine writes a message, reads a file or keeps state between calls.
//
// ObjectTable, the output of the generators: a table of 16-bit signed integers owned and sized by
// the caller. Row r (1, 2, ...) holds the r-th object of the generation order in positions 1..w
// (w the width of the generator, k for a k-subset); columns beyond w and rows beyond the count
// keep their contents. The caller sizes the rows with the matching counter (NCOMB for GENCOMB).
#pragma once

#include <cstdint>

#include "platform/fortran_array.h"

namespace MATHLIB {

using ObjectTable = platform::Matrix<std::int16_t>;

// ---- Conventions shared by the generators and counters -------------------------------------

// The largest value an ObjectTable entry holds; objects over {1, ..., n} need n <= this.
inline constexpr std::int32_t kObjectValueMax = 32767;
// Whether TABLE has room for ROWS objects of WIDTH positions (ROWS may exceed 32 bits).
bool TableHolds(const ObjectTable& TABLE, std::int64_t ROWS, std::int32_t WIDTH);
// A double count as a 32-bit integer: COUNT + 0.5 truncated toward zero, or -1 when that is not
// below 2^31 (or COUNT is not a number).
std::int32_t RoundedCount(double COUNT);

// ---- Combinations in lexicographic order ---------------------------------------------------

// Every k-subset of {1, ..., n} in lexicographic order, row r of CC the r-th, ascending in
// positions 1..k. COUNT = C(n, k); 0 (table untouched) unless 1 <= k <= n <= 32767 and CC holds
// C(n, k) rows of k positions.
void GENCOMB(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT);
// C(n, k) rounded to a 32-bit integer: 0 for k < 0 or k > n, 1 for k = 0 or k = n (a negative n
// with k = 0 gives 0), -1 when C(n, k) >= 2^31.
std::int32_t NCOMB(const std::int32_t& N, const std::int32_t& K);
// C(n, k) as a double, not rounded: P = n, then P = (P / j) * (n - j + 1) for j = 2..min(k, n - k).
double ENUMCOMB(const std::int32_t& N, const std::int32_t& K);

// ---- Balanced product split and binomial coefficient row -----------------------------------

// Splits the indices 1..N of IA into group 1, IX1(1..NA), whose product comes as close to the
// square root of the whole product T as the search finds (|T/P - P| least; IX1(1) the index of
// the largest value, of equal largest the highest index), and group 2, IX2(1..NB), every other
// index in descending order. NA = NB = 0 and nothing written when N < 2, when T < 1 or not finite,
// or when IA holds fewer than N values or IX1 or IX2 has room for fewer than N.
void MINPRODSPLIT(const platform::Vector<std::int32_t>& IA, const std::int32_t& N,
                  platform::Vector<std::int32_t>& IX1, std::int32_t& NA,
                  platform::Vector<std::int32_t>& IX2, std::int32_t& NB);
// C(i) = C(N, i - 1) for i = 1..N + 1, the first half by C(i) = (C(i - 1) / (i - 1)) * (N - i + 2)
// and the second mirrored from it; N <= 0 writes C(1) = 1 only. Nothing is written when C has
// fewer entries than that.
void BINOMC(const std::int32_t& N, platform::Vector<double>& C);

}  // namespace MATHLIB
