// The partitioning scheme shared by the quicksorts (internal to SORTLIB; the tests look at the
// depth of its range stack).
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "platform/fortran_array.h"

namespace SORTLIB::detail {

// Sorts the elements EL(1..n) by their keys. `key(e)` gives the key of element e; `ge(a, b)` and
// `le(a, b)` are a >= b and a <= b, false when a key has no place in the order (NaN), which the
// scans treat as "go on". Pending ranges wait on a stack of 32, the smaller part always sorted
// first; *peak, when given, receives the largest number of stack entries in use at once.
template <class T, class Key, class Ge, class Le>
void Quicksort(platform::Vector<T>& EL, int n, Key key, Ge ge, Le le, int* peak = nullptr) {
  std::array<int, 33> A{}, B{};  // entries 1..32: left and right bounds of pending ranges
  int count = 1;
  A[1] = 1;
  B[1] = n;
  int l = 1, r = n, deepest = 1;
  for (;;) {
    while (l < r) {
      const auto v = key(EL(r));  // the pivot key (a copy)
      int i = l - 1;
      int j = r;
      do {
        // Both scans stay inside l..r whatever the keys: a key equal to the pivot stops them.
        do ++i; while (i < r && !ge(key(EL(i)), v));
        do --j; while (j > l && !le(key(EL(j)), v));
        std::swap(EL(i), EL(j));
      } while (j > i);
      // Undo the last exchange and put the pivot at i.
      T t = std::move(EL(j));
      EL(j) = std::move(EL(i));
      EL(i) = std::move(EL(r));
      EL(r) = std::move(t);
      ++count;
      deepest = std::max(deepest, count);
      if (i - l > r - i) {
        A[count] = l;
        B[count] = i - 1;
        l = i + 1;
      } else {
        A[count] = i + 1;
        B[count] = r;
        r = i - 1;
      }
    }
    l = A[count];
    r = B[count];
    --count;
    if (count < 1) break;
  }
  if (peak != nullptr) *peak = deepest;
}

}  // namespace SORTLIB::detail
