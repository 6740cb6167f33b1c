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

// ---- Counts beyond 32 bits -------------------------------------------------------------------

// The counters of the Gray orders, multisets, permutations and partitions return a count that a
// 32-bit integer cannot hold as kCountSaturated (2^31 - 1); their generators refuse such a call.
inline constexpr std::int32_t kCountSaturated = 2147483647;
// COUNT + 0.5 truncated toward zero, kCountSaturated when that is 2^31 or more (or not a number).
std::int32_t SaturatedCount(double COUNT);

// ---- Combinations in Gray orders -----------------------------------------------------------

// Every k-subset of {1, ..., n}, consecutive rows differing in one position only: the entering
// element takes the position of the leaving one. First row (1, ..., k). COUNT = C(n, k); 0 (table
// untouched) unless 1 <= k <= n <= 32767 and CC holds NCOMB(n, k) rows of k positions.
void GENCOMBGRAYSMC(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT);
// Every k-subset of {1, ..., n} in revolving-door order, each row ascending, (1, ..., k) last.
// COUNT and refusals as GENCOMBGRAYSMC.
void GENCOMBGRAYRD(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT);

// ---- Combinations with repetition, multiset combinations and compositions ------------------

// The multiplicities of a multiset, SN(1..m).
using Multiplicities = platform::Vector<std::int32_t>;

// Every weak composition (x(1), ..., x(m)) of n into m parts, x(m) changing slowest (ascending),
// then x(m - 1), ...: first (n, 0, ..., 0), last (0, ..., 0, n). COUNT = NREPCOMB(m, n); 0 (table
// untouched) unless n >= 1, m >= 1, n <= 32767 and CC holds the rows in m positions.
void GENCOMPOM(const std::int32_t& N, const std::int32_t& M, ObjectTable& CC, std::int32_t& COUNT);
// Every k-combination with repetition of {1, ..., n}, as its k elements ascending, in
// colexicographic order: first (1, ..., 1), last (n, ..., n). COUNT = NREPCOMB(n, k); 0 (table
// untouched) unless n >= 1, k >= 1, n <= 32767 and CC holds the rows in k positions.
void GENREPCOMB(const std::int32_t& N, const std::int32_t& K, ObjectTable& CC, std::int32_t& COUNT);
// Every k-combination of the multiset with multiplicities SN(1..m), as its vector of
// multiplicities x (0 <= x(i) <= SN(i), sum k), in the order of GENCOMPOM. k = 0 writes the one
// row of m zeros. COUNT 0 (table untouched) when m < 1, a multiplicity is negative, SN holds fewer
// than m values, no vector has sum k, an entry would exceed 32767 or CC lacks room.
void GENMULTCOMB(const Multiplicities& SN, const std::int32_t& M, const std::int32_t& K, ObjectTable& CC,
                 std::int32_t& COUNT);
// C(n + k - 1, k), the number of k-combinations with repetition of n kinds, rounded: 0 when
// n <= 0 or k < 0, 1 when k = 0 or n = 1.
std::int32_t NREPCOMB(const std::int32_t& N, const std::int32_t& K);
// The number of vectors x with 0 <= x(i) <= SN(i) and sum k, for m >= 1 and k >= 1; 0 otherwise,
// and 0 when a multiplicity is negative or SN holds fewer than m values.
std::int32_t NMULTCOMB(const Multiplicities& SN, const std::int32_t& M, const std::int32_t& K);

// ---- Permutations and multiset permutations ------------------------------------------------

// Every k-arrangement of {1, ..., n} in swap order: position i takes in turn the element at
// position p = i, ..., n by exchanging i and p, the exchange undone after the later positions
// have run through theirs. First row (1, ..., k). COUNT = NPERM(n, k); 0 (table untouched) unless
// 1 <= k <= n <= 32767 and PP holds the rows in k positions.
void GENPERM(const std::int32_t& N, const std::int32_t& K, ObjectTable& PP, std::int32_t& COUNT);
// n (n - 1) ... (n - k + 1) rounded to 32 bits; 0 unless 1 <= k <= n.
std::int32_t NPERM(const std::int32_t& N, const std::int32_t& K);
// The same as a double.
double ENUMPERM(const std::int32_t& N, const std::int32_t& K);
// Every distinct arrangement of the N values in lexicographic order, from ascending to
// descending. COUNT = NMULTPERM(values, N); 0 (table untouched) when N < 1, the array holds fewer
// than N values, a value lies outside -32768..32767 or SS lacks room for the rows in N positions.
void GENMULTPERM(const platform::Vector<std::int32_t>& VALUES, const std::int32_t& N, ObjectTable& SS,
                 std::int32_t& COUNT);
// N! / (c1! c2! ... cg!), c the multiplicities of the distinct values, rounded to 32 bits; 0 when
// N < 1 or the array holds fewer than N values.
std::int32_t NMULTPERM(const platform::Vector<std::int32_t>& VALUES, const std::int32_t& N);

// ---- Integer partitions --------------------------------------------------------------------

// One variable-length vector of 16-bit integers (1-based), owned by the record; an empty record
// holds a vector of no entries.
struct I2VEC {
  platform::Vector<std::int16_t> V;
  int size() const { return V.size(); }
  bool empty() const { return V.size() == 0; }
  std::int16_t operator()(int i) const { return V(i); }
};

// Every partition of n into at most m parts in reverse lexicographic order, parts descending in
// positions 1..t and zeros up to position m: first (n), last the most balanced one. COUNT =
// NPARTM(n, m); 0 (table untouched) unless n >= 1, m >= 1, n <= 32767 and PP holds the rows.
void GENPARTM(const std::int32_t& N, const std::int32_t& M, ObjectTable& PP, std::int32_t& COUNT);
// As GENPARTM, and AA(r) = FF(n) - FF(a(1)) - ... - FF(a(t)) for row r with parts a(1..t). Also
// refused when FF holds fewer than n values or AA fewer than the rows.
void GENPARTMA(const std::int32_t& N, const std::int32_t& M, const platform::Vector<double>& FF,
               platform::Vector<double>& AA, ObjectTable& PP, std::int32_t& COUNT);
// The number of partitions of n into at most m parts; 0 when n < 0 or m < 0, and NPART(n) when
// m >= n (so 0 for n = 0).
std::int32_t NPARTM(const std::int32_t& N, const std::int32_t& M);
// Every partition of n in reverse lexicographic order, record r of PP the r-th with its parts
// descending. Every record of PP is emptied first; COUNT = NPART(n), or 0 when n < 1, n > 32767
// or PP holds fewer than NPART(n) records.
void GENPART(const std::int32_t& N, platform::Vector<I2VEC>& PP, std::int32_t& COUNT);
// The partition number p(n) by Euler's pentagonal number recurrence; 0 when n < 1.
std::int32_t NPART(const std::int32_t& N);

}  // namespace MATHLIB
