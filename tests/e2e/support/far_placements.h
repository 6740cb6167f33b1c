// Where the tests of the lattice programs put data whose first row lies far before the others:
// the first placement is the reference; the others reach the largest gaps the programs accept
// (the products of a gap and a sum stay within 2^62 only while the first count is 0 beyond
// -2147483000), and shift the whole data set to either end of the 32-bit range.
#pragma once

#include <vector>

namespace e2e {

struct FarPlacement {
  long long first, base;  // position of the first row, and of the second (the rest follow it)
  bool empty_first_only;  // beyond the limit of the products when the first count is not 0
};

inline const std::vector<FarPlacement>& FarPlacements() {
  static const std::vector<FarPlacement> placements{
      {-1000, 0, false},
      {-1000000, 0, false},
      {-2000000000, 0, false},
      {-2147483000LL, 0, false},
      {-2147483648LL, 0, true},
      {-2147483648LL, 2147483600LL, true},
      {-2147483648LL, -2147482648LL, false},
      {2147483600LL - 1000, 2147483600LL, false},
  };
  return placements;
}

// The positions of a data set of `rows` rows placed by `pl`.
inline std::vector<int> FarPositions(const FarPlacement& pl, std::size_t rows) {
  std::vector<int> x{static_cast<int>(pl.first)};
  for (std::size_t k = 1; k < rows; ++k) x.push_back(static_cast<int>(pl.base + static_cast<long long>(k) - 1));
  return x;
}

}  // namespace e2e
