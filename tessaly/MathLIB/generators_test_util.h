// What the tests of the generators share: reading a table back and the independent orders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"

namespace mathlib_test {

using Row = std::vector<int>;
using Rows = std::vector<Row>;

// Rows 1..count, positions 1..width of T.
inline Rows TableRows(const MATHLIB::ObjectTable& T, int count, int width) {
  Rows out;
  for (int r = 1; r <= count; ++r) {
    Row row;
    for (int c = 1; c <= width; ++c) row.push_back(T(r, c));
    out.push_back(row);
  }
  return out;
}

// Whether every entry of T outside rows 1..count x positions 1..width still holds FILL.
inline bool UntouchedOutside(const MATHLIB::ObjectTable& T, int count, int width, std::int16_t fill) {
  for (int r = 1; r <= T.rows(); ++r)
    for (int c = 1; c <= T.cols(); ++c)
      if ((r > count || c > width) && T(r, c) != fill) return false;
  return true;
}

// Every vector of length m over lo..hi (odometer order).
inline Rows AllTuples(int m, int lo, int hi) {
  Rows out;
  Row x(static_cast<std::size_t>(m), lo);
  for (;;) {
    out.push_back(x);
    int i = 0;
    while (i < m && x[static_cast<std::size_t>(i)] == hi) x[static_cast<std::size_t>(i++)] = lo;
    if (i == m) return out;
    ++x[static_cast<std::size_t>(i)];
  }
}

// Sorts rows colexicographically: last positions compared first.
inline void SortColex(Rows& rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
  });
}

// Exact binomial coefficient (n <= 66).
inline std::int64_t Binomial(int n, int k) {
  if (k < 0 || k > n) return 0;
  std::vector<std::int64_t> row(static_cast<std::size_t>(n) + 1, 0);
  row[0] = 1;
  for (int i = 1; i <= n; ++i)
    for (int j = i; j >= 1; --j) row[static_cast<std::size_t>(j)] += row[static_cast<std::size_t>(j - 1)];
  return row[static_cast<std::size_t>(k)];
}

}  // namespace mathlib_test
