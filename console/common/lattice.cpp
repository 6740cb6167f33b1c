#include "console/common/lattice.h"

#include <unistd.h>

namespace console::lattice {

std::uint64_t DefaultTableMemoryLimit() {
  static const std::uint64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return std::uint64_t{1} << 31;  // unknown: 2 GiB
    const std::uint64_t p = static_cast<std::uint64_t>(pages), b = static_cast<std::uint64_t>(page);
    if (p > std::numeric_limits<std::uint64_t>::max() / b) return std::numeric_limits<std::uint64_t>::max() / 2;
    return p * b / 2;
  }();
  return limit;
}

}  // namespace console::lattice
