/*
 * Tests the STRINGLIB numeric reads through their public entry points. IS_NUMERIC is checked for
 * which first items it accepts, and ATOD, ATOF, ATOQ and ATOI for the value read and its rounding.
 * Death tests check the texts that end the program and their messages. The only shared state is
 * the program's numeric locale, which one test changes and then puts back.
 */
#include <gtest/gtest.h>
#include <quadmath.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/fatal.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace {

using namespace STRINGLIB;

// IS_NUMERIC reads as float, so range cases use single-precision limits; a null item counts as
// numeric because it returns kNull, not an error.
TEST(IS_NUMERIC, AcceptsOnlyAFirstItemThatIsANumber) {
  const struct {
    const char* text;
    bool numeric;
  } cases[] = {
      {"1.5", true},
      {"  -2e3 xyz", true},
      {"abc", false},
      {"", false},
      {"      ", false},
      {"\t", false},
      {"7", true},
      {"+.5", true},
      {"5.", true},
      {"1.5d2", true},
      {"1.5Q-2", true},
      {"1.5+3", true},  // exponent without its letter
      {"3*1.0", true},
      {"1.5,abc", true},
      {"1.5/", true},
      {",", true},     // empty first item: no value, no error
      {"/", true},     // a slash ends the read
      {"2*", true},    // two empty values
      {"inf", true},
      {"-Infinity", true},
      {"NaN", true},
      {"1.5x", false},  // the whole first item must be the number
      {"x 1.5", false},
      {".", false},
      {"-", false},
      {"e5", false},
      {"1e", false},
      {"1e+", false},
      {"1.5.2", false},
      {"0x1p3", false},  // no hexadecimal forms
      {"nan(1)", false},
      {"infinit", false},
      {"0*1", false},
      {"-3*1", false},
      {"'1.5'", false},
      {"1e39", false},  // beyond single precision
      {"1e-50", true},  // underflows to zero
  };
  // The brackets make empty and blank texts visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(IS_NUMERIC(c.text), c.numeric) << "[" << c.text << "]";
}

TEST(ATOD, ReadsTheFirstValueCorrectlyRounded) {
  EXPECT_EQ(ATOD("1.5"), 1.5);
  EXPECT_EQ(ATOD("  -2e3 xyz"), -2000.0);
  EXPECT_EQ(ATOD("0.1"), 0.1);
  EXPECT_EQ(ATOD("1.5D2"), 150.0);
  // A sign without a letter starts the exponent: the canonical text is "2.5e-1", which is 0.25.
  EXPECT_EQ(ATOD("2.5-1"), 0.25);
  // The repeat count "3*" is stripped and the first value is 4.25; the following "9" is never
  // looked at.
  EXPECT_EQ(ATOD("3*4.25 9"), 4.25);
  EXPECT_EQ(ATOD("\t12,13"), 12.0);
  EXPECT_EQ(ATOD("17"), 17.0);
  EXPECT_EQ(ATOD(",5"), 0.0);  // empty first item
  EXPECT_EQ(ATOD("1.7976931348623157e308"), 1.7976931348623157e308);
  // A value too small for the type rounds to the smallest subnormal instead of failing.
  EXPECT_EQ(ATOD("4.9406564584124654e-324"), 5e-324);
  EXPECT_EQ(ATOD("1e-400"), 0.0);
  EXPECT_TRUE(std::isinf(ATOD("-inf")) && ATOD("-inf") < 0);
  EXPECT_TRUE(std::isnan(ATOD("nan")));
  // Halfway between two doubles (1 + 2^-53): ties to even gives 1.
  EXPECT_EQ(ATOD("1.00000000000000011102230246251565404236316680908203125"), 1.0);
}

TEST(ATOD, IgnoresTheLocaleOfTheProgram) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the next setlocale call may overwrite the buffer that old points
  // to.
  const std::string saved = old ? old : "C";
  // This locale uses a comma as its decimal point, so "1.25" reads correctly only through the "C"
  // locale that the reads set.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  EXPECT_EQ(ATOD("1.25"), 1.25);
  EXPECT_EQ(ATOQ("1.25"), static_cast<__float128>(1.25));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ATOF, ReadsSinglePrecision) {
  EXPECT_EQ(ATOF("0.1"), 0.1f);
  EXPECT_EQ(ATOF("-3.4028234e38"), -std::numeric_limits<float>::max());
  // 16777217 lies halfway between the floats 16777216 and 16777218, and ties to even picks
  // 16777216.
  EXPECT_EQ(ATOF("16777217"), 16777216.0f);  // rounded once, to the nearest float (ties to even)
}

TEST(ATOQ, ReadsAll113Bits) {
  const __float128 third = ATOQ("0.33333333333333333333333333333333333333");
  EXPECT_EQ(third, strtoflt128("0.33333333333333333333333333333333333333", nullptr));
  // A third rounded to double and then widened loses the bits that the 113-bit read keeps.
  EXPECT_NE(third, static_cast<__float128>(1.0 / 3.0));
  // The q exponent becomes "e4000", far beyond double but within the quad range.
  EXPECT_EQ(ATOQ("1.5q4000"), strtoflt128("1.5e4000", nullptr));
}

TEST(ATOI, ReadsA32BitInteger) {
  EXPECT_EQ(ATOI("42"), 42);
  EXPECT_EQ(ATOI("  -17 abc"), -17);
  EXPECT_EQ(ATOI("+5,6"), 5);
  EXPECT_EQ(ATOI("2147483647"), 2147483647);
  // The bound for negatives is 2^31; the literal is written as -2147483647 - 1 because 2147483648
  // is not an int.
  EXPECT_EQ(ATOI("-2147483648"), -2147483647 - 1);
  // Leading zeros keep the accumulated magnitude at 0, so they never reach the bound.
  EXPECT_EQ(ATOI("000000000000000000012"), 12);
  EXPECT_EQ(ATOI("4*9"), 9);
  EXPECT_EQ(ATOI(","), 0);
}

using ReadDeathTest = ::testing::Test;

TEST_F(ReadDeathTest, ATextThatIsNotANumberEndsTheProgram) {
  const auto fatal = ::testing::ExitedWithCode(platform::kFatalExitStatus);
  EXPECT_EXIT(ATOD("abc"), fatal, "input conversion error.*\"abc\"");
  // Blanks only give kEnd.
  EXPECT_EXIT(ATOD("   "), fatal, "end of text");
  EXPECT_EXIT(ATOD("1e400"), fatal, "out of range");
  // 'x' is neither an exponent letter nor a sign, so the item is a syntax error.
  EXPECT_EXIT(ATOD("0x10"), fatal, "input conversion error");
  EXPECT_EXIT(ATOF("1e39"), fatal, "out of range");
  EXPECT_EXIT(ATOF("1.0.0"), fatal, "input conversion error");
  EXPECT_EXIT(ATOQ(""), fatal, "end of text");
  EXPECT_EXIT(ATOQ("1e5000"), fatal, "out of range");
  EXPECT_EXIT(ATOI("1.5"), fatal, "input conversion error");
  EXPECT_EXIT(ATOI("1e3"), fatal, "input conversion error");
  EXPECT_EXIT(ATOI("2147483648"), fatal, "out of range");
  EXPECT_EXIT(ATOI("-2147483649"), fatal, "out of range");
  // The accumulation stops once the magnitude passes the bound, so these 23 digits never overflow
  // int64.
  EXPECT_EXIT(ATOI("99999999999999999999999"), fatal, "out of range");
}

}  // namespace
