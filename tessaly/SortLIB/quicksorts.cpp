/*
 * Binds the shared quicksort scheme to integer, double and text keys. The in-place members sort
 * the keys themselves through an identity key. The index members set IX to 1..n and sort those
 * positions by the keys they name, so D is only read. Each first limits the count to the arrays'
 * extents, so N <= 0 leaves every array untouched.
 */
#include "tessaly/SortLIB/quicksorts.h"

#include <algorithm>

#include "tessaly/SortLIB/insertion_sorts.h"
#include "tessaly/SortLIB/quicksort_scheme.h"

namespace SORTLIB {

namespace {

const auto kSelf = [](const auto& e) -> const auto& { return e; };

const auto kGe = [](const auto& a, const auto& b) { return a >= b; };
const auto kLe = [](const auto& a, const auto& b) { return a <= b; };
// Equal texts satisfy both tests, so they stop both scans, as the scheme's rule that a key equal
// to the pivot ends a scan requires.
const auto kTextGe = [](const std::string& a, const std::string& b) { return COMP_C(a, b) >= 0; };
const auto kTextLe = [](const std::string& a, const std::string& b) { return COMP_C(a, b) <= 0; };

// The keys sorted in place.
template <class T, class Ge, class Le>
void SortInPlace(platform::Vector<T>& D, int N, Ge ge, Le le) {
  detail::Quicksort(D, std::min(N, D.size()), kSelf, ge, le);
}

// IX(1..n) = 1..n, ordered by the keys D(IX(k)).
template <class T, class Ge, class Le>
void SortByIndex(const platform::Vector<T>& D, platform::Vector<std::int32_t>& IX, int N, Ge ge, Le le) {
  // With N = 3, a D of 3 and an IX of 2, n = 2: only D(1) and D(2) are compared, and IX(3) is
  // never written.
  const int n = std::min({N, D.size(), IX.size()});
  for (int k = 1; k <= n; ++k) IX(k) = k;
  detail::Quicksort(IX, n, [&D](std::int32_t p) -> const T& { return D(p); }, ge, le);
}

}  // namespace

void QUICKSORT_I4(platform::Vector<std::int32_t>& D, int N) { SortInPlace(D, N, kGe, kLe); }
void QUICKSORTIX_I4(const platform::Vector<std::int32_t>& D, platform::Vector<std::int32_t>& IX, int N) {
  SortByIndex(D, IX, N, kGe, kLe);
}
void QUICKSORT_R8(platform::Vector<double>& D, int N) { SortInPlace(D, N, kGe, kLe); }
void QUICKSORTIX_R8(const platform::Vector<double>& D, platform::Vector<std::int32_t>& IX, int N) {
  SortByIndex(D, IX, N, kGe, kLe);
}
void QUICKSORT_C(platform::Vector<std::string>& D, int N) { SortInPlace(D, N, kTextGe, kTextLe); }
void QUICKSORTIX_C(const platform::Vector<std::string>& D, platform::Vector<std::int32_t>& IX, int N) {
  SortByIndex(D, IX, N, kTextGe, kTextLe);
}

}  // namespace SORTLIB
