/*
 * Tests ListInput's free-format reading and its item conversions. Read must start each operation
 * on a new line and drop the rest of its last line. It must skip blank lines, treat CRLF, commas
 * and tabs as separators, and accept a last line with no line end. Integer, Real, IsIntegerText
 * and IsRealText are checked on accepted and rejected forms. Death tests check that the end of the
 * text, empty items, "/" and bad or overflowing numbers end the process with
 * platform::kFatalExitStatus and the expected message.
 */
#include "tessaly/MainProc/list_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/fatal.h"

namespace {

using MAINPROC::ListInput;

std::vector<std::string> V(std::initializer_list<const char*> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

TEST(ListInput, EachReadStartsOnANewLineAndDropsTheRestOfItsLast) {
  // A header over three lines with a note after its fifth value; a row with surplus values;
  // a row continued on the next line; a blank line; CRLF line ends, commas and tabs.
  ListInput in(
      "2\r\n3  0\r\n\r\n1, 0.05 note here\r\n1 2 3 4 5\r\n\t6,7\r\n8   row note\r\nnever read\r\n",
      "x.dat", 10);
  // The five values span four lines, skipping the blank one; "note here" is dropped with the rest
  // of its line.
  EXPECT_EQ(in.Read(5), V({"2", "3", "0", "1", "0.05"}));
  // Only three of five values are taken; 4 and 5 are lost because the next read starts on a new
  // line.
  EXPECT_EQ(in.Read(3), V({"1", "2", "3"}));
  EXPECT_EQ(in.Read(3), V({"6", "7", "8"}));
}

TEST(ListInput, LastLineWithoutLineEnd) {
  ListInput in("1 2\n3", "x.dat", 10);
  EXPECT_EQ(in.Read(3), V({"1", "2", "3"}));
}

TEST(ListInput, NumberForms) {
  ListInput in("", "x.dat", 10);
  EXPECT_EQ(in.Integer("+12"), 12);
  EXPECT_EQ(in.Integer("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(in.Real("1.5D2"), 150.0);
  EXPECT_EQ(in.Real(".5"), 0.5);
  EXPECT_EQ(in.Real("7."), 7.0);
  EXPECT_EQ(in.Real("-2e-3"), -0.002);
  EXPECT_TRUE(std::isinf(in.Real("Infinity")));
  EXPECT_TRUE(std::isnan(in.Real("NaN")));
  EXPECT_TRUE(std::isinf(in.Real("1e999")));
  for (const char* bad : {"", "+", "1.2.3", "e5", "1e", "0x10", "abc", "1,5", "12a"})
    EXPECT_FALSE(MAINPROC::IsRealText(bad)) << bad;
  for (const char* bad : {"3.0", "1e2", "", "-", "٣"}) EXPECT_FALSE(MAINPROC::IsIntegerText(bad)) << bad;
}

TEST(ListInputDeathTest, ReadErrorsAreFatal) {
  const auto status = ::testing::ExitedWithCode(platform::kFatalExitStatus);
  // Only two values come before the end of the text, so the third item is fatal and the message
  // names the unit and file.
  EXPECT_EXIT(ListInput("1 2\n", "t.dat", 10).Read(3), status, "end of file, unit 10, file t.dat");
  EXPECT_EXIT(ListInput("1,,2\n", "t.dat", 10).Read(3), status, "empty item");
  EXPECT_EXIT(ListInput(", 1 2\n", "t.dat", 10).Read(2), status, "empty item");
  EXPECT_EXIT(ListInput("1 / 2\n", "t.dat", 10).Read(3), status, "bad value");
  const ListInput in("", "t.dat", 10);
  EXPECT_EXIT(in.Integer("3.5"), status, "bad integer in list input: 3.5");
  EXPECT_EXIT(in.Integer("99999999999"), status, "integer overflow");
  EXPECT_EXIT(in.Real("ten"), status, "bad real in list input: ten");
}

}  // namespace
