#include "tessaly/ComplexLib/ComplexLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using COMPLEXLIB::CADD;
using COMPLEXLIB::CDIV;
using COMPLEXLIB::CMUL;
using COMPLEXLIB::CSUB;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ComplexLib, AddSubtractMultiply) {
  double cr = 7, ci = 7;
  CADD(5.0, -2.0, 1.0, 4.0, cr, ci);
  EXPECT_EQ(cr, 6.0);
  EXPECT_EQ(ci, 2.0);
  CSUB(5.0, -2.0, 1.0, 4.0, cr, ci);
  EXPECT_EQ(cr, 4.0);
  EXPECT_EQ(ci, -6.0);
  CMUL(5.0, -2.0, 1.0, 4.0, cr, ci);
  EXPECT_EQ(cr, 13.0);
  EXPECT_EQ(ci, 18.0);
}

TEST(ComplexLib, MultiplyHasNoScaling) {
  // Plain products: (1e200 + 1e200i)^2 overflows in both products of the real part.
  double cr = 0, ci = 0;
  CMUL(1e200, 1e200, 1e200, 1e200, cr, ci);
  EXPECT_TRUE(std::isnan(cr));  // inf - inf
  EXPECT_TRUE(std::isinf(ci));
}

TEST(ComplexLib, ResultStoredBeforeImaginaryPartIsFormed) {
  // CR aliasing AR: CI is formed from the operand as it stands after CR was stored.
  double a = 5.0;
  double ci = 0.0;
  CADD(a, a, 1.0, 1.0, a, ci);  // a = 6, then ci = 6 + 1
  EXPECT_EQ(a, 6.0);
  EXPECT_EQ(ci, 7.0);
}

struct DivCase {
  const char* name;
  double ar, ai, br, bi;
  double cr, ci;  // NaN: expect NaN
  int ierr;
};

class CdivTest : public ::testing::TestWithParam<DivCase> {};

TEST_P(CdivTest, Quotient) {
  const DivCase& k = GetParam();
  double cr = 99.0, ci = 99.0;
  int ierr = 99;
  CDIV(k.ar, k.ai, k.br, k.bi, cr, ci, ierr);
  EXPECT_EQ(ierr, k.ierr);
  if (std::isnan(k.cr)) {
    EXPECT_TRUE(std::isnan(cr)) << cr;
  } else {
    EXPECT_EQ(cr, k.cr);
    EXPECT_EQ(std::signbit(cr), std::signbit(k.cr));
  }
  if (std::isnan(k.ci)) {
    EXPECT_TRUE(std::isnan(ci)) << ci;
  } else {
    EXPECT_EQ(ci, k.ci);
    EXPECT_EQ(std::signbit(ci), std::signbit(k.ci));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdivTest,
    ::testing::Values(
        DivCase{"EqualOperands", 2, 3, 2, 3, 1.0, 0.0, 0},
        DivCase{"ZeroByZero", 0, 0, 0, 0, 1.0, 0.0, 0},
        DivCase{"ZeroByNegativeZero", 0, 0, -0.0, 0, 1.0, 0.0, 0},  // +0 equals -0
        DivCase{"ByZero", 1, 1, 0, 0, 0.0, 0.0, -1},
        DivCase{"ByNegativeZero", 1, 1, -0.0, 0, 0.0, 0.0, -1},
        DivCase{"Plain", 1, 2, 3, 4, 11.0 / 25.0, 2.0 / 25.0, 0},
        // Both squares underflow: counted as a zero divisor although it is not zero.
        DivCase{"UnderflowingDivisor", 1, 1, 1e-200, 1e-200, 0.0, 0.0, -1},
        // D overflows: the quotient is zero where the numerator is finite...
        DivCase{"OverflowingDivisor", 1, 1, 1e200, 0, 0.0, 0.0, 0},
        // ...and NaN where it is infinite.
        DivCase{"OverflowingBoth", 1e300, 0, 1e200, 1, kNaN, -0.0, 0},
        DivCase{"NaNNumerator", kNaN, 0, 1, 0, kNaN, kNaN, 0},
        DivCase{"NaNDivisor", 1, 0, kNaN, 0, kNaN, kNaN, 0},
        DivCase{"NaNBoth", kNaN, 0, kNaN, 0, kNaN, kNaN, 0}),
    [](const ::testing::TestParamInfo<DivCase>& info) { return std::string(info.param.name); });

}  // namespace
