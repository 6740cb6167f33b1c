/*
 * Tests the number-to-text edits, the integer edits and the text editing of STRINGLIB. Most tests
 * are tables of inputs and expected texts run in a loop under SCOPED_TRACE, so a failure names its
 * case. The format fixture reads a tab-separated file line by line, dispatches on the routine
 * named in the first field, parses the arguments, and compares the whole text. The 128-bit cases
 * there are built exactly from a hexadecimal mantissa and a binary exponent, so no decimal parsing
 * rounds them.
 */
#include "tessaly/StringLIB/StringLIB.h"

#include <gtest/gtest.h>
#include <quadmath.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace STRINGLIB;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Leading padding of an expected right-justified field: cases give a blank count instead of
// spelling the blanks out.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// ---- DTOA ---------------------------------------------------------------------------------

struct DtoaCase {
  double x;
  int w, d;
  // Blanks before text; together they form the expected result, whose total length must equal w.
  int blanks;
  const char* text;
};

TEST(DTOA, ExamplesOfTheFormat) {
  // Worked cases: 0.05 in width 4 with 3 decimals leaves no room for a leading zero, so ".050".
  // -0.05 in width 5 is the w == d + 2 case with a minus sign, so the zero is dropped: "-.050".
  const DtoaCase cases[] = {
      {12.0, 10, 1, 6, "12.0"},
      {-0.4567, 10, 3, 4, "-0.457"},
      {0.0625, 10, 3, 5, "0.062"},
      {0.125, 8, 2, 4, "0.12"},
      {0.375, 8, 2, 4, "0.38"},
      {-0.0004, 10, 3, 5, "0.000"},
      {0.0, 10, 3, 5, "0.000"},
      {-0.0, 10, 3, 5, "0.000"},
      {99.996, 8, 2, 2, "100.00"},
      {99.996, 5, 2, 0, "*****"},  // rounding lengthens the number beyond the field
      {1234.5678, 13, 3, 5, "1234.568"},
      {123456.0, 8, 2, 0, "********"},
      {0.5, 4, 3, 0, "****"},
      {0.05, 4, 3, 0, ".050"},
      {-0.05, 5, 3, 0, "-.050"},
      {-0.05, 6, 3, 0, "-0.050"},
      {-0.5, 5, 3, 0, "*****"},
      {12.0, 10, 0, 7, "12."},
      {12.5, 10, 1, 6, "12.5"},
      {-0.5, 10, 3, 4, "-0.500"},
      {12345678.0, 10, 3, 0, "**********"},  // eight integer digits
      {kNaN, 10, 3, 7, "NaN"},
      {kNaN, 3, 2, 0, "***"},  // need 1, avail 0
      {kInf, 10, 3, 2, "Infinity"},
      {-kInf, 8, 3, 4, "-Inf"},
      {kInf, 3, 3, 0, "Inf"},  // an infinity never fails the width test
      {-kInf, 3, 0, 0, "***"},
      {-kInf, 9, 0, 0, "-Infinity"},
      {1e-300, 5, 290, 0, "*****"},  // passes the width test (need -299), but cannot fit
      {0.001, 2, 3, 0, "**"},
  };
  for (const DtoaCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.w << " " << c.d);
    const std::string got = DTOA(c.x, c.w, c.d);
    EXPECT_EQ(got, Blanks(c.blanks) + c.text);
    // Every result, asterisks and non-finite texts included, is exactly W characters wide.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(c.w));
  }
}

TEST(DTOA, WideFieldsShowEveryDigitOfTheExactValue) {
  // 2^-20 = 0.00000095367431640625 exactly; 2^70 = 1180591620717411303424 exactly.
  EXPECT_EQ(DTOA(std::ldexp(1.0, -20), 25, 20), "   0.00000095367431640625");
  // 2^70 has 22 integer digits; width 24 with no decimals leaves 23 places, enough for the digits
  // and the point, with one blank before them.
  EXPECT_EQ(DTOA(std::ldexp(1.0, 70), 24, 0), " 1180591620717411303424.");
  // 0.1 is 0.1000000000000000055511151231257827...: the 18th decimal rounds it up.
  EXPECT_EQ(DTOA(0.1, 22, 20), "0.10000000000000000555");
  // DBL_MAX has 309 integer digits.
  const std::string big = DTOA(1.7976931348623157e308, 311, 0);
  // 309 digits and the point take 310 of the 311 places, so the text starts with one blank and
  // then 11 digits.
  EXPECT_EQ(big.substr(0, 12), " 17976931348");
  EXPECT_EQ(big.size(), 311u);
  EXPECT_EQ(big.back(), '.');
}

// ---- DTOC ---------------------------------------------------------------------------------

TEST(DTOC, ExamplesOfTheFormat) {
  // 0.05 gives exponent text "e-02", so E = -1, outside 0..12, and the "0.ddd E-01" form is used.
  // 123.456 has E = 3, so it takes the fixed edit with 12 - 3 = 9 decimals. An exponent of three
  // digits, as in -149, drops the E letter and keeps only the sign.
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.00000000000"},
      {-0.0, "0.00000000000"},
      {0.5, "0.500000000000"},
      {0.1, "0.100000000000"},
      {1.0, "1.00000000000"},
      {-2.5, "-2.50000000000"},
      {123.456, "123.456000000"},
      {0.05, "0.500000000000E-01"},
      {0.0123, "0.123000000000E-01"},
      {0.0999999999999996, "0.100000000000"},
      {0.099999999999, "0.999999999990E-01"},
      {0.9999999999996, "1.00000000000"},
      {1e-20, "0.100000000000E-19"},
      {1e-100, "0.100000000000E-99"},
      {1.234e-150, "0.123400000000-149"},
      {5e-324, "0.494065645841-323"},
      {-5e-324, "-0.494065645841-323"},
      {999999999999.0, "999999999999."},
      {1e12, "0.100000000000E+13"},
      {1.7976931348623157e308, "0.179769313486+309"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  // Zero skips the exponent conversion and is edited in fixed point with P - 1 = 11 decimals;
  // trimming removes the four-blank pad.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DTOC(c.x), c.text);
  }
}

// ---- The 128-bit members --------------------------------------------------------------------

TEST(QTOA, FollowsDTOAWithThe128BitValue) {
  // 0.1 in 128 bits is closer to 1/10 than the double: more decimals come out as zeros.
  const __float128 tenth = strtoflt128("0.1", nullptr);
  // The 128-bit 0.1 is close enough to 1/10 that all 20 decimals are zero; 22 characters in width
  // 24 leave two blanks.
  EXPECT_EQ(QTOA(tenth, 24, 20), "  0.10000000000000000000");
  EXPECT_EQ(QTOA(strtoflt128("-0.4567", nullptr), 10, 3), "    -0.457");
  EXPECT_EQ(QTOA(strtoflt128("-0.0004", nullptr), 10, 3), "     0.000");
  EXPECT_EQ(QTOA(strtoflt128("0.125", nullptr), 8, 2), "    0.12");
  EXPECT_EQ(QTOA(strtoflt128("-0.05", nullptr), 5, 3), "-.050");
  EXPECT_EQ(QTOA(strtoflt128("123456", nullptr), 8, 2), "********");
  // 10^20 is exact in 128 bits: 21 integer digits need 21 places.
  const __float128 e20 = strtoflt128("1e20", nullptr);
  // 10^20 has 21 integer digits; width 22 leaves 21 places for them, while width 21 leaves 20, so
  // the field is all asterisks.
  EXPECT_EQ(QTOA(e20, 22, 0), "100000000000000000000.");
  EXPECT_EQ(QTOA(e20, 21, 0), "*********************");
  EXPECT_EQ(QTOA(nanq(""), 5, 1), "  NaN");
  EXPECT_EQ(QTOA(-HUGE_VALQ, 12, 3), "   -Infinity");
}

// Same rules as DTOC with width 30 and 20 significant digits; a four-digit exponent such as 3999
// is written after its sign alone.
TEST(QTOC, FollowsDTOCWith20Digits) {
  const struct {
    const char* x;
    const char* text;
  } cases[] = {
      {"0", "0.0000000000000000000"},
      {"-0", "0.0000000000000000000"},
      {"0.5", "0.50000000000000000000"},
      {"1", "1.0000000000000000000"},
      {"-2.5", "-2.5000000000000000000"},
      {"0.05", "0.50000000000000000000E-01"},
      {"99999999999999999999", "99999999999999999999."},
      {"1e20", "0.10000000000000000000E+21"},
      {"1.5e-4000", "0.15000000000000000000-3999"},
      {"-1.18973149535723176508575932662800702e4932", "-0.11897314953572317651+4933"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QTOC(strtoflt128(c.x, nullptr)), c.text);
  }
  EXPECT_EQ(QTOC(nanq("")), "NaN");
  EXPECT_EQ(QTOC(-HUGE_VALQ), "-Infinity");
}

// ---- Integers -----------------------------------------------------------------------------

TEST(IntegerEdits, ExamplesOfTheFormat) {
  // ITOA: right-justified, asterisks when too long, empty for widths below 1.
  EXPECT_EQ(ITOA(7, 3), "  7");
  EXPECT_EQ(ITOA(-12, 3), "-12");
  EXPECT_EQ(ITOA(-12, 2), "**");
  EXPECT_EQ(ITOA(1234, 3), "***");
  EXPECT_EQ(ITOA(5, 0), "");
  EXPECT_EQ(ITOA(5, -3), "");
  EXPECT_EQ(ITOA(999999, 6), "999999");
  EXPECT_EQ(ITOA(0, 1), "0");
  // The most negative int32 is negated through unsigned arithmetic, giving its 11-character text
  // without overflow.
  EXPECT_EQ(ITOA(-2147483647 - 1, 11), "-2147483648");
  EXPECT_EQ(ITOA(-2147483647 - 1, 10), "**********");
  EXPECT_EQ(ITOC(999999), "999999");
  EXPECT_EQ(ITOC(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(ITOC(0), "0");
  EXPECT_EQ(ITOC(-42), "-42");
  EXPECT_EQ(LTOC(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(LTOC(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(LTOA(-1000, 6), " -1000");
  EXPECT_EQ(LTOA(10000000000LL, 10), "**********");
  EXPECT_EQ(LTOA(10000000000LL, 0), "");
  EXPECT_EQ(ITOZ(0, 3), "000");
  EXPECT_EQ(ITOZ(42, 5), "00042");
  // ITOZ turns only the leading blanks into zeros, so they come before the minus sign.
  EXPECT_EQ(ITOZ(-42, 5), "00-42");
  EXPECT_EQ(ITOZ(12345, 5), "12345");
  EXPECT_EQ(ITOZ(123456, 5), "*****");
  EXPECT_EQ(ITOZ(1, 0), "");
}

TEST(IntegerEdits, WidthIsTheDigitCountPlusSign) {
  // The shortest text is exactly as long as the integer width, and ITOA fits from that width on.
  for (int digits = 1; digits <= 19; ++digits) {
    // Per digit count the four values sit on both sides of a digit-count boundary, e.g. 999, 1000,
    // -1000, -999 for four digits; for one digit p - 1 is 0.
    std::int64_t p = 1;  // 10^(digits - 1), up to 10^18
    for (int i = 1; i < digits; ++i) p *= 10;
    for (std::int64_t n : {p - 1, p, -p, -(p - 1)}) {
      const std::string s = LTOC(n);
      // Negating is safe here: n never goes below -10^18.
      std::int64_t mag = n < 0 ? -n : n;
      int width = 1;
      while (mag >= 10) {
        mag /= 10;
        ++width;
      }
      if (n < 0) ++width;
      ASSERT_EQ(static_cast<int>(s.size()), width) << n;
      EXPECT_EQ(LTOA(n, width), s);
      EXPECT_EQ(LTOA(n, width - 1), std::string(static_cast<std::size_t>(width - 1), '*'));
      // Only values within int32 range go to ITOC and ITOA.
      if (n >= -2147483648LL && n <= 2147483647LL) {
        EXPECT_EQ(ITOC(static_cast<std::int32_t>(n)), s);
        EXPECT_EQ(ITOA(static_cast<std::int32_t>(n), width + 2), "  " + s);
      }
    }
  }
}

// ---- The committed fixture of an independent exact formatter --------------------------------

std::string FixturePath() { return std::string(STRINGLIB_TESTDATA) + "/format_fixture.tsv"; }

// Splits on tabs and keeps empty fields; a line with no tab gives one field, the whole line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t p = 0;
  for (;;) {
    const std::size_t q = line.find('\t', p);
    f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return f;
    p = q + 1;
  }
}

// m * 2^e from a (signed) hexadecimal integer of up to 113 bits: exact in 128 bits.
__float128 Quad(const std::string& mhex, int e) {
  // The mantissa text may start with '-'; the loop skips two further characters of prefix and
  // reads lowercase hex digits.
  bool neg = mhex[0] == '-';
  unsigned __int128 m = 0;
  for (std::size_t i = neg ? 3 : 2; i < mhex.size(); ++i) {
    const char c = mhex[i];
    m = m * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  // A mantissa of at most 113 bits converts to __float128 exactly, and scaling by 2^e is exact
  // while the result stays in range.
  const __float128 v = ldexpq(static_cast<__float128>(m), e);
  return neg ? -v : v;
}

// The fixture columns hold the routine's arguments, then the expected text; their positions depend
// on the kind.
TEST(FormatFixture, MatchesTheExactReferenceFormatter) {
  std::ifstream in(FixturePath());
  ASSERT_TRUE(in) << FixturePath();
  std::string line;
  int counts[4] = {0, 0, 0, 0};
  int failures = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    std::string got, want;
    if (f[0] == "DTOA") {
      want = f[4];
      got = DTOA(std::strtod(f[1].c_str(), nullptr), std::stoi(f[2]), std::stoi(f[3]));
      ++counts[0];
    } else if (f[0] == "DTOC") {
      want = f[2];
      got = DTOC(std::strtod(f[1].c_str(), nullptr));
      ++counts[1];
    } else if (f[0] == "QTOA") {
      want = f[5];
      got = QTOA(Quad(f[1], std::stoi(f[2])), std::stoi(f[3]), std::stoi(f[4]));
      ++counts[2];
    } else if (f[0] == "QTOC") {
      want = f[3];
      got = QTOC(Quad(f[1], std::stoi(f[2])));
      ++counts[3];
    } else {
      ADD_FAILURE() << "unknown line: " << line;
      // A line with an unknown kind counts as a failure of its own and is not compared.
      continue;
    }
    // Every mismatch is counted, but only the first 20 are printed, to keep the output readable.
    if (got != want && ++failures <= 20) ADD_FAILURE() << line << "\n   got: [" << got << "]";
  }
  EXPECT_EQ(failures, 0);
  // The fixture holds thousands of cases of each kind.
  for (int c : counts) EXPECT_GT(c, 1000);
}

// ---- Text editing -------------------------------------------------------------------------

struct ReplaceCase {
  const char* str;
  const char* old_text;
  const char* spc;
  int rep_len;
  int count;
  const char* rep;
};

// Worked case: in "aaa" with OLD "aa", the match at 0 writes "b", and the loop stops because only
// one byte remains. The rest copies "a", giving "ba" padded to 3.
TEST(REPLACE, ExamplesOfTheRoutine) {
  const ReplaceCase cases[] = {
      {"SAMPLE.DAT    ", ".DAT", ".TXT", 14, 1, "SAMPLE.TXT    "},
      {"A.DAT.DAT", ".DAT", ".TXT", 9, 1, "A.TXT.DAT"},
      {"A.DAT.DAT", ".DAT", ".TXT", 9, 0, "A.TXT.TXT"},
      {"abc", "xy", "z", 3, 0, "abc"},
      {"abcd", "bc", "x", 4, 0, "axd "},
      {"aaa", "aa", "b", 3, 0, "ba "},
      {"xab", "ab", "c", 3, 0, "xc "},
      {"ab", "b", "", 2, 0, "ab"},
      {"ab", "abc", "x", 2, 0, "ab"},
      {"ab", "", "x", 4, 0, "ab  "},    // empty OLD: a copy, padded
      {"abcdef", "b", "x", 3, 0, "axc"},  // cut at the length of REP
      {"aXbXcX", "X", "--", 6, 0, "a--b--"},  // the third replacement no longer fits
      {"aXbXc", "X", "YYYY", 6, 0, "aYYYYb"},  // no room for the second: the rest is copied
      {"xAx", "a", "b", 3, 0, "xAx"},  // case matters
      {"abab", "ab", "x", 2, 0, "xx"},
      {"abc", "abc", "x", 0, 0, ""},
      {"", "a", "b", 3, 0, "   "},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.str << " / " << c.old_text << " / " << c.spc);
    // REP starts filled with '#', so any place REPLACE does not write would show in the result.
    std::string rep(static_cast<std::size_t>(c.rep_len), '#');
    REPLACE(c.str, c.old_text, c.spc, rep, c.count);
    EXPECT_EQ(rep, c.rep);
  }
}

TEST(UCASE, RaisesOnlyTheSmallLetters) {
  EXPECT_EQ(UCASE("data1.dat"), "DATA1.DAT");
  EXPECT_EQ(UCASE(" a z{`@ "), " A Z{`@ ");
  // Bytes outside a..z are copied, also bytes of two-byte characters.
  const std::string mixed = "\xc3\xa9x\x7f\xff";
  EXPECT_EQ(UCASE(mixed), "\xc3\xa9X\x7f\xff");
  // The string_view carries its length, so the embedded NUL byte is copied and the letter after it
  // is raised.
  EXPECT_EQ(UCASE(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

struct SplitCase {
  const char* buf;
  int n;
  // Expected contents without the blank padding each field keeps.
  std::vector<std::string> fields;  // trimmed
};

std::string TrimRight(const std::string& s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Worked case "a , ,b": the blank after "a" starts field 2. Each comma then follows a separator
// and no comma, so neither starts a field, and "b" lands in field 2. A leading comma also starts
// no field. A trailing tab does, since only trailing blanks are cut.
TEST(SPLIT, ExamplesOfTheRoutine) {
  const SplitCase cases[] = {
      {"a b", 2, {"a", "b"}},
      {"a,,b", 3, {"a", "", "b"}},
      {"a , b", 2, {"a", "b"}},
      {"a, ,b", 3, {"a", "", "b"}},
      {"a , ,b", 2, {"a", "b"}},
      {",a", 1, {"a"}},
      {",,a", 2, {"", "a"}},
      {"a,", 2, {"a", ""}},
      {"", 1, {""}},
      {"     ", 1, {""}},
      {"  ab\tcd  ", 2, {"ab", "cd"}},
      {"ab\t", 2, {"ab", ""}},  // a trailing tab is a separator
      {"12, 3.5 ,x", 3, {"12", "3.5", "x"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.buf);
    // Five fields of 8 '#'. A field found is blanked before it is filled, so leftover '#' would
    // show.
    std::vector<std::string> d(5, std::string(8, '#'));
    int n = -1;
    SPLIT(c.buf, d, n);
    ASSERT_EQ(n, c.n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(d[static_cast<std::size_t>(i)].size(), 8u);
      EXPECT_EQ(TrimRight(d[static_cast<std::size_t>(i)]), c.fields[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(SPLIT, StaysInsideTheFieldsItIsGiven) {
  std::vector<std::string> d(2, std::string(3, '#'));
  int n = 0;
  // "abcdef" is cut to its 3-character field, "gh" is blank-padded, and fields 3 and 4 are
  // dropped, so N is capped at 2.
  SPLIT("abcdef gh ij kl", d, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d[0], "abc");  // cut
  EXPECT_EQ(d[1], "gh ");
  std::vector<std::string> none;
  // With no fields given, N is 0 and nothing is written.
  SPLIT("a b", none, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace
