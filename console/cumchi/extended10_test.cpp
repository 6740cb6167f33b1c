#include "console/cumchi/extended10.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace stepa {
namespace {

// The ten bytes of the x87 format: 64 bits of significand, then sign and exponent.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Values that need all 64 bits of the significand or the exponent range beyond a double's, and
// the special ones, come back bit for bit, and storing a value leaves its neighbours as they are.
TEST(Extended10, StoredValuesComeBackBitForBit) {
  using L = std::numeric_limits<long double>;
  const long double third = 1.0L / 3, above_one = 1.0L + L::epsilon();
  const std::vector<long double> values = {third,
                                           -above_one,
                                           1e4000L / 7,
                                           1e-4000L * third,
                                           L::denorm_min(),
                                           -L::min() * third,
                                           L::max(),
                                           0.0L,
                                           -0.0L,
                                           L::infinity(),
                                           -L::infinity(),
                                           L::quiet_NaN()};
  // The first values are not doubles: a store through a double would change them.
  for (int i = 0; i < 4; ++i) EXPECT_NE(values[i], static_cast<long double>(static_cast<double>(values[i]))) << i;
  std::vector<Extended10> table(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) Store(table[i], values[i]);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(std::to_string(i));
    EXPECT_TRUE(SameBits(Load(table[i]), values[i]));
  }
  // Again in the reverse order, over the values shifted by one.
  for (std::size_t i = values.size(); i-- > 1;) Store(table[i], values[i - 1]);
  Store(table[0], values.back());
  EXPECT_TRUE(SameBits(Load(table[0]), values.back()));
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_TRUE(SameBits(Load(table[i]), values[i - 1])) << i;
  EXPECT_TRUE(std::signbit(Load(table[9])));
  EXPECT_EQ(sizeof(Extended10), 10u);
}

}  // namespace
}  // namespace stepa
