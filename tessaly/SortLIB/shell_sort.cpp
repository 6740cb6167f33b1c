// The twelve Shell sorts: each is the one pass scheme of shell_sort.h with its own element and
// shift test.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/fatal.h"
#include "tessaly/SortLIB/SortLIB.h"
#include "tessaly/SortLIB/shell_sort.h"

namespace SORTLIB {

// Each gap is floor(2.25·h) + 1 from the one before, and it is stored only if it is at most N and
// within 32 bits. For N = 16 the gaps 1, 3, 7 and 16 are stored, the next value 37 ends the loop,
// and 4 is returned; any N < 3 gets the gap 1 alone.
int ShellGapTable(std::int64_t N, std::array<std::int32_t, 32>& NX) {
  std::int64_t h = 1;
  for (int k = 1; k <= 32; ++k) {
    NX[static_cast<std::size_t>(k - 1)] = static_cast<std::int32_t>(h);
    h = static_cast<std::int64_t>(2.25 * static_cast<double>(h)) + 1;
    if (h > N || h > INT32_MAX) return k;
  }
  return 32;
}

// Compares over the longer length, with a byte missing from the shorter text counting as a blank,
// each byte read as unsigned char; the first difference gives -1 or 1. So "ab" equals "ab  ", and
// two empty texts give 0 without any byte being read.
int TextOrder(std::string_view A, std::string_view B) {
  const std::size_t n = std::max(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = i < A.size() ? static_cast<unsigned char>(A[i]) : ' ';
    const unsigned char b = i < B.size() ? static_cast<unsigned char>(B[i]) : ' ';
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

namespace {

// Zero and negative counts pass here; only a count past the extent ends the program, with a
// message naming the routine.
template <class V>
void CheckCount(const char* routine, const V& D, int N) {
  if (N > D.size()) platform::FatalError(std::string("count exceeds the array in ") + routine);
}

template <class V>
void CheckCount(const char* routine, const V& D, const IntVector& IX, int N) {
  CheckCount(routine, D, N);
  CheckCount(routine, IX, N);
}

// Strict tests, as ShellSort needs. Greater lets a larger element move up past the held one, so it
// sorts ascending; Smaller sorts descending. For std::string the non-template overload is chosen
// over the template.
struct Greater {
  template <class T>
  bool operator()(const T& a, const T& b) const { return a > b; }
  bool operator()(const std::string& a, const std::string& b) const { return TextOrder(a, b) > 0; }
};
struct Smaller {
  template <class T>
  bool operator()(const T& a, const T& b) const { return a < b; }
  bool operator()(const std::string& a, const std::string& b) const { return TextOrder(a, b) < 0; }
};

template <class Test, class V>
void InPlace(const char* routine, V& D, int N) {
  CheckCount(routine, D, N);
  if (N <= 0) return;
  ShellSort(D.data(), N, Test{});
}

template <class Test, class V>
void ByIndex(const char* routine, const V& D, IntVector& IX, int N) {
  CheckCount(routine, D, IX, N);
  const Test test{};
  // No N <= 0 test is needed here: ShellSortIndex returns on such counts before writing IX.
  ShellSortIndex(IX.data(), N, [&](std::int32_t p, std::int32_t q) { return test(D(p), D(q)); });
}

}  // namespace

void SORT_I4(IntVector& D, const int& N) { InPlace<Greater>("SORT_I4", D, N); }
void SORT2_I4(IntVector& D, const int& N) { InPlace<Smaller>("SORT2_I4", D, N); }
void SORT_R8(RealVector& D, const int& N) { InPlace<Greater>("SORT_R8", D, N); }
void SORT2_R8(SingleVector& D, const int& N) { InPlace<Smaller>("SORT2_R8", D, N); }
void SORT_C(TextVector& D, const int& N) { InPlace<Greater>("SORT_C", D, N); }
void SORT2_C(TextVector& D, const int& N) { InPlace<Smaller>("SORT2_C", D, N); }

void SORTIX_I4(const IntVector& D, IntVector& IX, const int& N) { ByIndex<Greater>("SORTIX_I4", D, IX, N); }
void SORT2IX_I4(const IntVector& D, IntVector& IX, const int& N) { ByIndex<Smaller>("SORT2IX_I4", D, IX, N); }
void SORTIX_R8(const RealVector& D, IntVector& IX, const int& N) { ByIndex<Greater>("SORTIX_R8", D, IX, N); }
void SORT2IX_R8(const RealVector& D, IntVector& IX, const int& N) { ByIndex<Smaller>("SORT2IX_R8", D, IX, N); }
void SORTIX_C(const TextVector& D, IntVector& IX, const int& N) { ByIndex<Greater>("SORTIX_C", D, IX, N); }
void SORT2IX_C(const TextVector& D, IntVector& IX, const int& N) { ByIndex<Smaller>("SORT2IX_C", D, IX, N); }

}  // namespace SORTLIB
