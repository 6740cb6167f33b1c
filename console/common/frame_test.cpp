#include "console/common/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/fatal.h"

namespace console {
namespace {

struct Io {
  explicit Io(std::string input = "") : in(std::move(input)) {}
  std::istringstream in;
  std::ostringstream out;
  Console console{in, out};
  std::string Rest() {
    std::string r;
    std::getline(in, r, '\0');
    return r;
  }
};

TEST(Formats, Integers) {
  struct C { std::int64_t v; int w; const char* want; } cases[] = {
      {5, 4, "   5"}, {-12, 4, " -12"}, {123456, 4, "123456"}, {0, 2, " 0"}, {7, 0, "7"},
      {2147483647, 13, "   2147483647"}};
  for (const auto& c : cases) EXPECT_EQ(FormatInt(c.v, c.w), c.want) << c.v;
}

TEST(Formats, FixedPoint) {
  struct C { long double v; int w, d; const char* want; } cases[] = {
      {0.5L, 10, 6, "  0.500000"},
      {1.0L, 12, 8, "  1.00000000"},
      {-0.0000004L, 10, 6, "  0.000000"},  // rounds to zero: no minus sign
      {-0.0L, 10, 6, "  0.000000"},
      {-0.0000006L, 10, 6, " -0.000001"},
      {123456.789L, 10, 4, "123456.7890"},  // wider than its width
      {2.5L, 12, 2, "        2.50"},
      {-1234.5678L, 20, 6, "        -1234.567800"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.w, c.d), c.want) << static_cast<double>(c.v);
  EXPECT_EQ(FormatFixed(1e25L, 6, 0), "10000000000000000000000000");
  EXPECT_EQ(FormatFixed(NAN, 10, 6), "       Nan");
  EXPECT_EQ(FormatFixed(-INFINITY, 6, 2), "  -Inf");
}

TEST(Formats, RealWithoutWidth) {
  struct C { long double v; const char* want; } cases[] = {
      {1.0L, " 1.00000000000000E+0000"},
      {-0.25L, "-2.50000000000000E-0001"},
      {0.5L, " 5.00000000000000E-0001"},
      {0.0L, " 0.00000000000000E+0000"},
      {-0.0L, " 0.00000000000000E+0000"},
      {9.999999999999999L, " 1.00000000000000E+0001"},
      {123456.789L, " 1.23456789000000E+0005"},
      {1e-300L, " 1.00000000000000E-0300"},
      {-1.5e4000L, "-1.50000000000000E+4000"},
  };
  for (const auto& c : cases) {
    const std::string got = FormatReal(c.v);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.size(), 23u);
  }
}

TEST(Dates, LocaleFormat) {
  // In the C locale a short date and a long time are mm/dd/yy and hh:mm:ss.
  const std::string t = DateTimeText(std::time_t{86400 * 365});
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"))) << t;
  EXPECT_FALSE(DateTimeText().empty());
}

TEST(Counters, SummaryBlocks) {
  EXPECT_EQ(RangeEventLine(RangeEvent::OverUnderflow, 3), " There were    3over/underflows");
  EXPECT_EQ(RangeEventLine(RangeEvent::NegativeVariance, 12), " There were   12 negative variances");
  EXPECT_EQ(RangeEventLine(RangeEvent::NegativeDf, 1), " There were    1 negative df\"s");
  Io io;
  std::ostringstream file_text;
  ResultsFile file(file_text, "r.csv");
  WriteRangeEventSummary(io.console, file, RangeEvent::OverUnderflow, 0);  // nothing at 0
  EXPECT_EQ(io.out.str(), "");
  EXPECT_EQ(file_text.str(), "");
  WriteRangeEventSummary(io.console, file, RangeEvent::OverUnderflow, 2);
  WriteRangeEventSummary(io.console, file, RangeEvent::NegativeDf, 1);
  const std::string eq(50, '=');
  EXPECT_EQ(io.out.str(), eq + "\n There were    2over/underflows\n" + eq + "\n" + eq +
                              "\n There were    1 negative df\"s\n" + eq + "\n");
  EXPECT_EQ(file_text.str(), eq + "\r\n There were    2over/underflows\r\n" + eq + "\r\n" + eq +
                                 "\r\n There were    1 negative df\"s\r\n" + eq + "\r\n");
}

TEST(Reporters, TextsAndWaits) {
  {
    Io io("a\nb\n");
    ReportError(io.console, "boom");
    EXPECT_EQ(io.out.str(), "Error!:  boom\n");
    EXPECT_EQ(io.Rest(), "b\n");
  }
  {
    Io io("a\nb\n");
    ReportErrorStepA(io.console, "Negative y1/y2?");
    EXPECT_EQ(io.out.str(), "Error!: Negative y1/y2?\n");
    EXPECT_EQ(io.Rest(), "b\n");
  }
  {
    Io io("\n");
    std::ostringstream f;
    ResultsFile file(f, "x_CS.csv");
    ReportErrorToFile(io.console, file, "min_S2 > SKK0");
    EXPECT_EQ(f.str(), "\r\nError?,min_S2 > SKK0\r\n");
    EXPECT_EQ(io.out.str(), "Error!: min_S2 > SKK0\n");
    EXPECT_EQ(io.Rest(), "");
  }
}

TEST(Waits, ClosingTexts) {
  struct C { ClosingWaitText w; const char* want; } cases[] = {
      {kWaitSilent, ""},
      {kWaitStepB, "Hit ENTER key !"},
      {kWaitHitEnter, "\nHit ENTER key !"},
      {kWaitT2, "Hit Enter Key !"},
      {kWaitAnova, "\nHit Enter key!!"},
  };
  for (const auto& c : cases) {
    Io io("first\nsecond\n");
    ClosingWait(io.console, c.w);
    EXPECT_EQ(io.out.str(), c.want);
    EXPECT_EQ(io.Rest(), "second\n");  // exactly one line read
  }
  Io eof("");
  ClosingWait(eof.console, kWaitHitEnter);  // end of input: no hang, no failure
  EXPECT_EQ(eof.out.str(), "\nHit ENTER key !");
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("console_frame_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& n) const { return (dir_ / n).string(); }
  std::filesystem::path dir_;
};

using NameTest = TempDir;

TEST_F(NameTest, Acquisition) {
  const std::string data = Path("data.txt");
  std::ofstream(data) << "1 2\n";
  {  // first argument wins, untested, further arguments ignored
    Io io;
    const char* argv[] = {"prog", "nosuch.txt", "extra"};
    const DataSetName d = ObtainDataSetName(3, argv, io.console);
    EXPECT_EQ(d.name, "nosuch.txt");
    EXPECT_FALSE(d.from_prompt);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(io.out.str(), "");
  }
  {  // prompt, existing file (CRLF line from a terminal)
    Io io(data + "\r\nrest\n");
    const char* argv[] = {"prog"};
    const DataSetName d = ObtainDataSetName(1, argv, io.console);
    EXPECT_EQ(d.name, data);
    EXPECT_TRUE(d.from_prompt);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(io.out.str(), "Enter data file name : ");
    EXPECT_EQ(io.Rest(), "rest\n");
  }
  // a missing file, a folder, nothing typed, and the name of an existing file followed by a NUL
  // byte and more (the file system would see the existing file)
  struct Missing { std::string input; } missing[] = {
      {Path("none.txt") + "\n"}, {""}, {Path("") + "\n"}, {data + std::string("\0x\n", 3)}};
  for (const auto& m : missing) {
    Io io(m.input);
    const DataSetName d = ObtainDataSetName(1, nullptr, io.console);
    EXPECT_FALSE(d.found) << m.input;
    EXPECT_EQ(io.out.str(), "Enter data file name : \nError : file NOT found. Please try it again.\n");
  }
  {
    Io io("none\n");
    const DataSetName d = PromptDataSetName(io.console, "Input file name ==>> ", kFileNotFoundT1);
    EXPECT_FALSE(d.found);
    EXPECT_EQ(io.out.str(), "Input file name ==>> \nError : file NOT found. Please try it again!\n");
  }
}

using FilesTest = TempDir;

TEST_F(FilesTest, ResultsFilesUseCrlfAndReplace) {
  const std::string p = Path("data.txt.csv");
  std::ofstream(p) << "old contents that must go\n";
  {
    ResultsFile f = ResultsFile::Create(p);
    f.Line("start , x");
    f.Write("K,");
    f.Line(FormatInt(3, 4));
    f.Close();
  }
  {
    ResultsFile f = ResultsFile::Append(p);
    f.Line("more");
    f.Close();
  }
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "start , x\r\nK,   3\r\nmore\r\n");
}

TEST_F(FilesTest, FatalInputOutputErrors) {
  const std::string missing = Path("missing.csv");
  EXPECT_EXIT(ResultsFile::Append(missing), ::testing::ExitedWithCode(platform::kFatalExitStatus),
              "missing.csv");
  EXPECT_EXIT(OpenDataFile(missing), ::testing::ExitedWithCode(platform::kFatalExitStatus), "missing.csv");
  EXPECT_EXIT(ResultsFile::Create(Path("no/such/dir/x.csv")),
              ::testing::ExitedWithCode(platform::kFatalExitStatus), "x.csv");
}

TEST(Helpers, IntegersAndFactorial) {
  EXPECT_EQ(MinInt(3, 3), 3);
  EXPECT_EQ(MinInt(-4, 2), -4);
  EXPECT_EQ(MaxInt(-4, 2), 2);
  EXPECT_EQ(MaxInt3(-1, 5, 2), 5);
  EXPECT_EQ(MaxInt3(7, 5, 2), 7);
  EXPECT_EQ(MaxInt3(1, 5, 9), 9);
  EXPECT_EQ(FactorialExt(0), 1.0L);
  EXPECT_EQ(FactorialExt(1), 1.0L);
  EXPECT_EQ(static_cast<unsigned long long>(FactorialExt(20)), 2432902008176640000ULL);
  EXPECT_THROW(FactorialExt(-1), std::invalid_argument);
}

TEST(Guards, ExponentialThresholds) {
  {
    Io io;
    std::int32_t n = 0;
    EXPECT_EQ(ExpGuardedDbl(-708, n, io.console), std::exp(-708.0));
    EXPECT_EQ(ExpGuardedDbl(708, n, io.console), std::exp(708.0));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(io.out.str(), "");
    EXPECT_EQ(ExpGuardedDbl(-709, n, io.console), 1e-10);
    EXPECT_EQ(ExpGuardedDbl(709, n, io.console), 1.797693134862e308);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(io.out.str(), "x<-E308 !\nx>+E308\n");
  }
  struct C {
    long double (*f)(long double, std::int32_t&, Console&, ResultsFile&);
    long double x;
    bool event;
    const char* msg;
  } cases[] = {
      {ExpGuardedExt, -11356.0L, true, "x < -11355"},
      {ExpGuardedExt, 11356.0L, true, "x > +11355"},
      {ExpGuardedExt, -11355.0L, false, ""},
      {ExpGuardedFpe, -11356.0L, false, ""},
      {ExpGuardedFpe, -11397.0L, false, ""},
      {ExpGuardedFpe, -11398.0L, true, "Floating Point Error:  < 10^(-4951)"},
      {ExpGuardedFpe, 11356.0L, true, "Floating Point Error:  > 10^4932"},
      {ExpGuardedFpe, 11355.0L, false, ""},
  };
  for (const auto& c : cases) {
    Io io("enter\nnext\n");
    std::ostringstream f;
    ResultsFile file(f, "r_p_value.csv");
    std::int32_t n = 0;
    const long double r = c.f(c.x, n, io.console, file);
    if (c.event) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(r, c.x < 0 ? 1e-10L : 1.797693134862e308L);
      EXPECT_EQ(io.out.str(), std::string("Error!: ") + c.msg + "\n");
      EXPECT_EQ(f.str(), std::string("\r\nError?,") + c.msg + "\r\n");
      EXPECT_EQ(io.Rest(), "next\n");  // waited for Enter
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(r, std::exp(c.x));
      EXPECT_GT(r, 0.0L);
      EXPECT_EQ(io.out.str(), "");
    }
  }
}

}  // namespace
}  // namespace console
