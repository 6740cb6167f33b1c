/*
 * Holds the switch for dropping improbable states, rescales positions to a lattice of unit step,
 * and sets the default memory limit for stage tables to half the physical memory (2 GiB when
 * unknown).
 */
#include "console/common/lattice.h"

#include <unistd.h>

#include <cstdint>
#include <limits>
#include <numeric>

namespace console::lattice {

bool& DroppingOfImprobableStates() {
  // Starts on; callers flip it through the returned reference.
  static bool on = true;
  return on;
}

Reduction ReducePositions(const platform::Vector<std::int32_t>& x, int K) {
  Reduction r;
  r.x.assign(K + 1, 0);
  std::int64_t g = 0;
  for (int k = 2; k <= K; ++k) g = std::gcd(g, std::int64_t{x(k)} - x(k - 1));
  // With fewer than two positions, or all equal, g stays 0 and the step falls back to 1.
  r.g = g < 1 ? 1 : g;
  if (K < 1) return r;
  // The reach (x[K] - x[1]) / g is below 2^32, so it fits from the smallest 32-bit integer on.
  const std::int64_t reach = (std::int64_t{x(K)} - x(1)) / r.g;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  const std::int64_t start = reach <= kLargest ? 0 : -kLargest - 1;
  // Example: x = 10, 14, 22 gives g = 4 and positions 0, 1, 3.
  for (int k = 1; k <= K; ++k) r.x(k) = static_cast<std::int32_t>(start + (std::int64_t{x(k)} - x(1)) / r.g);
  return r;
}

std::uint64_t DefaultTableMemoryLimit() {
  static const std::uint64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::uint64_t{1} << 31;  // unknown: 2 GiB
    const std::uint64_t p = static_cast<std::uint64_t>(pages), b = static_cast<std::uint64_t>(page);
    // Guards the product p * b against overflowing 64 bits.
    if (p > std::numeric_limits<std::uint64_t>::max() / b) return std::numeric_limits<std::uint64_t>::max() / 2;
    return p * b / 2;
  }();
  return limit;
}

}  // namespace console::lattice
