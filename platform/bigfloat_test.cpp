/*
 * Checks gmpFloat against stored reference values and algebraic identities, each test starting
 * from a default precision of 416 bits set by the fixture. The oracle test computes every table
 * case at 416 bits, parses the expected decimal text at 640 bits and compares them to 400 leading
 * bits. The other tests cover exact small arithmetic, decimal text in both directions, conversion
 * past the double range, and the cases that raise gmpException.
 */
#include "platform/bigfloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platform {
namespace {

class BigFloatTest : public ::testing::Test {
 protected:
  // Runs before each test, so every value built in it starts at 416 bits whatever an earlier test
  // left as the default.
  void SetUp() override { gmpFloat::SetDefaultPrecision(416); }
};

struct OracleCase {
  const char* function;
  double x;
  double y;
  const char* expected;
};

// Each entry names a function, its double arguments and the expected result as decimal text; y is
// used only for pow.
const OracleCase kOracle[] = {
#include "platform/bigfloat_oracle.inc"
};

// Every case agrees with mpmath to 400 bits (the working precision is 416 + 25).
TEST_F(BigFloatTest, ExpLogPowAgreeWithMpmath) {
  for (const OracleCase& c : kOracle) {
    SCOPED_TRACE(std::string(c.function) + " x=" + std::to_string(c.x) + " y=" + std::to_string(c.y));
    const gmpFloat x(c.x);
    const gmpFloat y(c.y);
    gmpFloat got;
    const std::string f = c.function;
    // An unknown function name leaves got at the default constructor's zero.
    if (f == "exp") got = Exp(x);
    if (f == "log") got = Log(x);
    if (f == "pow") got = Pow(x, y);
    // Parsing at 640 bits keeps more of the reference text than the 416-bit result holds; the
    // default is restored at once so the next case's arguments are built at 416.
    gmpFloat::SetDefaultPrecision(640);
    const gmpFloat expected = gmpFloat::FromDecimal(c.expected);
    gmpFloat::SetDefaultPrecision(416);
    // A zero reference is checked by sign, since EqualBits rejects a non-zero value against zero.
    if (expected.Sign() == 0) {
      EXPECT_EQ(got.Sign(), 0) << got.ToDecimal(40);
    } else {
      EXPECT_TRUE(EqualBits(got, expected, 400)) << got.ToDecimal(130) << "\n" << expected.ToDecimal(130);
    }
  }
}

TEST_F(BigFloatTest, PowerIdentitiesHoldAtFullPrecision) {
  // (x^y)^(1/y) = x, x^a · x^b = x^(a+b), and integer powers equal repeated products.
  const gmpFloat x = gmpFloat::FromDecimal("3.1415926535897932384626433832795");
  const gmpFloat a(2.75), b(-0.625);
  // Checked to 405 bits, below the 416-bit precision of the operands, as several Pow results are
  // combined.
  EXPECT_TRUE(EqualBits(Pow(x, a) * Pow(x, b), Pow(x, a + b), 405));
  EXPECT_TRUE(EqualBits(Pow(Pow(x, a), gmpFloat(1L) / a), x, 405));
  gmpFloat product(1L);
  // Each of the 37 multiplications rounds at 416 bits; Pow must agree with the product to 405
  // bits.
  for (int i = 0; i < 37; ++i) product *= x;
  EXPECT_TRUE(EqualBits(Pow(x, gmpFloat(37L)), product, 405));
  EXPECT_TRUE(EqualBits(Log(Exp(a)), a, 405));
}

TEST_F(BigFloatTest, ArithmeticIsExactWhereItShouldBe) {
  const gmpFloat half(0.5);
  EXPECT_EQ((half + 3L).ToDouble(), 3.5);
  EXPECT_EQ((half - 3L).ToDouble(), -2.5);
  EXPECT_EQ((half * -6L).ToDouble(), -3.0);
  EXPECT_EQ((gmpFloat(7L) / -2L).ToDouble(), -3.5);
  EXPECT_EQ(half.MulPow2(10).ToDouble(), 512.0);
  EXPECT_EQ(half.DivPow2(3).ToDouble(), 0.0625);
  EXPECT_EQ((-half).Abs().ToDouble(), 0.5);
  EXPECT_TRUE(gmpFloat(-1L) < half);
  EXPECT_TRUE(half == gmpFloat::FromDecimal("0.5"));
  // The long constructor takes at least 64 bits, otherwise the default, here 416.
  EXPECT_EQ(gmpFloat(416L).Precision() >= 416, true);
  // 1/3 + 1/3 + 1/3 differs from 1 only in the last bits: the quotient and the sums are cut
  // towards zero, so the sum stays below 1.
  const gmpFloat third = gmpFloat(1L) / gmpFloat(3L);
  EXPECT_TRUE(EqualBits(third + third + third, gmpFloat(1L), 410));
  EXPECT_TRUE(third + third + third < gmpFloat(1L));
  EXPECT_FALSE(third + third + third == gmpFloat(1L));
}

TEST_F(BigFloatTest, DecimalTextInBothDirections) {
  // The tolerance prints with its exponent zero-padded to four digits.
  const gmpFloat tol = gmpFloat::FromDecimal("0.0000000000000001");
  EXPECT_EQ(tol.ToDecimal(5), "1.0000E-0016");
  EXPECT_EQ(gmpFloat(-0.25).ToDecimal(3), "-2.50E-0001");
  EXPECT_EQ(gmpFloat(0L).ToDecimal(3), "0.00E+0000");
  EXPECT_EQ(gmpFloat::FromDecimal("-1.5e-3").ToDouble(), -1.5e-3);
  EXPECT_EQ(gmpFloat::FromDecimal("+12").ToDouble(), 12.0);
  // Correct rounding of the conversion to double: 0.1 as a 416-bit float becomes the double 0.1.
  EXPECT_EQ(gmpFloat::FromDecimal("0.1").ToDouble(), 0.1);
  EXPECT_EQ(gmpFloat(1e300).MulPow2(4000).ToDouble(), HUGE_VAL);
  EXPECT_EQ(gmpFloat(1e-300).DivPow2(4000).ToDouble(), 0.0);
  // Each string fails the syntax scan: no digits, a stray character, an exponent without digits,
  // or a doubled sign.
  for (const char* bad : {"", "1,5", "abc", "1.5x", "e5", "1e", "--1", "."}) {
    EXPECT_THROW(gmpFloat::FromDecimal(bad), gmpException) << bad;
  }
}

TEST_F(BigFloatTest, RefusesWhatItCannotCompute) {
  EXPECT_THROW(Log(gmpFloat(0L)), gmpException);
  EXPECT_THROW(Log(gmpFloat(-2L)), gmpException);
  EXPECT_THROW(Pow(gmpFloat(0L), gmpFloat(2L)), gmpException);
  EXPECT_THROW(gmpFloat(1L) / gmpFloat(0L), gmpException);
  EXPECT_THROW(gmpFloat(1L) / 0L, gmpException);
  EXPECT_THROW(gmpFloat(std::nan("")), gmpException);
  // 1e20 is about 0.68·2^67, so its binary exponent 67 exceeds the 52 that ExpWork accepts.
  EXPECT_THROW(Exp(gmpFloat(1e20)), gmpException);
}

}  // namespace
}  // namespace platform
