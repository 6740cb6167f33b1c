/*
 * Sorts 16- and 32-bit integers in place by straight insertion and compares pairs of keys of each
 * kind. One template serves all four sort entry points, which differ only in the strict comparison
 * passed as `before`. COMP_I4 and the real comparisons share Order; COMP_I2 and COMP_C compute
 * their own results.
 */
#include "tessaly/SortLIB/insertion_sorts.h"

#include <algorithm>

namespace SORTLIB {

namespace {

// Straight insertion; `before(a, b)` is true when a must come before b. Both tests are strict, so
// an element never passes an equal one.
template <class T, class Before>
void InsertionSort(platform::Vector<T>& D, int N, Before before) {
  // Limiting N to D.size() keeps every access inside D: N = 9 on two elements sorts both, and any
  // N below 2, negative included, returns at once.
  const int n = std::min(N, D.size());
  if (n < 2) return;
  for (int i = 2; i <= n; ++i) {
    if (!before(D(i), D(i - 1))) continue;  // in place
    const T t = D(i);
    int j = i;
    do {
      D(j) = D(j - 1);
      --j;
    } while (j > 1 && before(t, D(j - 1)));
    D(j) = t;
  }
}

template <class T>
std::int16_t Order(const T& a, const T& b) {
  // A NaN fails both tests and gives 0.
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

}  // namespace

void INSERTSORT_I2(platform::Vector<std::int16_t>& D, int N) {
  InsertionSort(D, N, [](std::int16_t a, std::int16_t b) { return a < b; });
}
void INSERTSORT2_I2(platform::Vector<std::int16_t>& D, int N) {
  InsertionSort(D, N, [](std::int16_t a, std::int16_t b) { return a > b; });
}
void INSERTSORT_I4(platform::Vector<std::int32_t>& D, int N) {
  InsertionSort(D, N, [](std::int32_t a, std::int32_t b) { return a < b; });
}
void INSERTSORT2_I4(platform::Vector<std::int32_t>& D, int N) {
  InsertionSort(D, N, [](std::int32_t a, std::int32_t b) { return a > b; });
}

std::int16_t COMP_I2(std::int16_t A, std::int16_t B) {
  // Taken in int so 0 - (-32768) = 32768 does not wrap, then clamped to 32767.
  const int d = static_cast<int>(A) - static_cast<int>(B);
  return static_cast<std::int16_t>(std::clamp(d, -32768, 32767));
}

std::int16_t COMP_I4(std::int32_t A, std::int32_t B) { return Order(A, B); }
std::int16_t COMP_R4(float A, float B) { return Order(A, B); }
std::int16_t COMP_R8(double A, double B) { return Order(A, B); }
std::int16_t COMP_R16(__float128 A, __float128 B) { return Order(A, B); }

std::int16_t COMP_C(std::string_view A, std::string_view B) {
  const std::size_t n = std::max(A.size(), B.size());
  for (std::size_t k = 0; k < n; ++k) {
    // Past the shorter text a blank is read, so "abc" equals "abc   ".
    const unsigned char a = k < A.size() ? static_cast<unsigned char>(A[k]) : ' ';
    const unsigned char b = k < B.size() ? static_cast<unsigned char>(B[k]) : ' ';
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

}  // namespace SORTLIB
