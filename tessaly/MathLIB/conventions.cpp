// What every generator and counter of the module shares: the room check of an ObjectTable and
// the rounding of a double count to 32 bits.
#include <cmath>
#include <cstdint>

#include "tessaly/MathLIB/MathLIB.h"

namespace MATHLIB {

bool TableHolds(const ObjectTable& TABLE, std::int64_t ROWS, std::int32_t WIDTH) {
  return ROWS <= TABLE.rows() && WIDTH <= TABLE.cols();
}

std::int32_t RoundedCount(double COUNT) {
  const double rounded = COUNT + 0.5;
  if (!(rounded < 2147483648.0)) return -1;
  if (rounded < 0.0) return 0;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace MATHLIB
