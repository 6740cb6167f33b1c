/*
 * Tests the console frame with GoogleTest. Formats, dates, counters and reporters run on in-memory
 * streams through Io, whose Rest shows how much input a wait consumed. The file tests work in a
 * per-test temporary folder from the TempDir fixture and check results files, their temporary
 * siblings and the data file on disk. Fatal endings, refusals and the file-size limit run inside
 * EXPECT_EXIT, whose child process can exit without ending the test program; their effects on the
 * folder are checked afterwards in the parent.
 */
#include "console/common/frame.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/fatal.h"

namespace console {
namespace {

// The members are declared in this order so that in and out are built before console, which keeps
// references to them.
struct Io {
  explicit Io(std::string input = "") : in(std::move(input)) {}
  std::istringstream in;
  std::ostringstream out;
  Console console{in, out};
  std::string Rest() {
    std::string r;
    // Reading up to a '\0' delimiter takes everything left in the input, so the result shows how
    // many lines the code under test consumed.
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
  // 26 digits before the point are printed whole, whatever the width.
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
  // A zero count must leave both channels empty.
  WriteRangeEventSummary(io.console, file, RangeEvent::OverUnderflow, 0);  // nothing at 0
  EXPECT_EQ(io.out.str(), "");
  EXPECT_EQ(file_text.str(), "");
  WriteRangeEventSummary(io.console, file, RangeEvent::OverUnderflow, 2);
  WriteRangeEventSummary(io.console, file, RangeEvent::NegativeDf, 1);
  const std::string eq(50, '=');
  // The same blocks on both channels, with "\n" on the console and "\r\n" in the file.
  EXPECT_EQ(io.out.str(), eq + "\n There were    2over/underflows\n" + eq + "\n" + eq +
                              "\n There were    1 negative df\"s\n" + eq + "\n");
  EXPECT_EQ(file_text.str(), eq + "\r\n There were    2over/underflows\r\n" + eq + "\r\n" + eq +
                                 "\r\n There were    1 negative df\"s\r\n" + eq + "\r\n");
}

TEST(Reporters, TextsAndWaits) {
  {
    // Two input lines: the reporter must take exactly "a" and leave "b\n".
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
    // The single input line was consumed by the wait.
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
  // With no input, the wait writes its text and returns, because ReadLine turns end of input into
  // an empty line.
  ClosingWait(eof.console, kWaitHitEnter);  // end of input: no hang, no failure
  EXPECT_EQ(eof.out.str(), "\nHit ENTER key !");
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name so that concurrent runs and tests
    // never share a folder; TearDown removes it with everything in it.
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
    // The argument is accepted without a test although no such file exists, and nothing is
    // written.
    const char* argv[] = {"prog", "nosuch.txt", "extra"};
    const DataSetName d = ObtainDataSetName(3, argv, io.console);
    EXPECT_EQ(d.name, "nosuch.txt");
    EXPECT_FALSE(d.from_prompt);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(io.out.str(), "");
  }
  {  // prompt, existing file (CRLF line from a terminal)
    // The typed line ends in "\r\n"; the '\r' must be dropped for the name to equal the data
    // file's path.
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
  // The cases: a missing file, end of input, Path("") (the test folder itself) and the data file's
  // name followed by a NUL byte.
  for (const auto& m : missing) {
    Io io(m.input);
    // A null argv with argc 1 still takes the prompt path.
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

// A results file that begins with the old contents of its name, as step B writes it.
ResultsFile Append(const std::string& path, const std::string& data_path) {
  // Create makes only a temporary file, so the old contents are still at the name when CopyFrom
  // reads them.
  ResultsFile r = ResultsFile::Create(path, data_path);
  r.CopyFrom(path);
  return r;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every name in the folder, hidden ones included, sorted.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // directory_iterator includes names that begin with '.', so a hidden temporary file is counted
  // too.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilesTest, ResultsFilesUseCrlfAndReplaceAtClose) {
  const std::string data = Path("data.txt");
  const std::string p = Path("data.txt.csv");
  std::ofstream(data) << "1 2\n";
  std::ofstream(p) << "old contents that must go\n";
  {
    ResultsFile f = ResultsFile::Create(p, data);
    f.Line("start , x");
    f.Write("K,");
    f.Line(FormatInt(3, 4));
    f.Flush();
    // Until the end of the file the earlier file stays, and the lines wait beside it.
    EXPECT_EQ(Contents(p), "old contents that must go\n");
    // Three names: the data file, the earlier results file and the temporary file that holds the
    // new lines.
    EXPECT_EQ(Names(dir_).size(), 3u);
    f.Close();
  }
  // After Close only the two names remain: the temporary file has taken the results name.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"data.txt", "data.txt.csv"}));
  {
    ResultsFile f = Append(p, data);
    f.Line("more");
    f.Close();
  }
  // The first Close replaced the earlier contents; the second run started from those lines and
  // appended "more".
  EXPECT_EQ(Contents(p), "start , x\r\nK,   3\r\nmore\r\n");
  EXPECT_EQ(Contents(data), "1 2\n");
}

TEST_F(FilesTest, AnEndingWithoutResultKeepsTheEarlierFile) {
  const std::string data = Path("d.txt");
  const std::string p = Path("d.txt.csv");
  std::ofstream(data) << "1 2\n";
  std::ofstream(p) << "earlier\r\n";
  {
    ResultsFile f = ResultsFile::Create(p, data);
    f.Line("partial");
    f.Abandon();
  }
  {
    ResultsFile f = Append(p, data);
    f.Line("partial");
    // The destructor ends this file without Close, and its temporary file must go as well.
    f.Flush();
  }  // never closed
  // A fatal error while the file is open: the exit removes the temporary file.
  EXPECT_EXIT(
      {
        ResultsFile f = ResultsFile::Create(p, data);
        f.Line("partial");
        f.Flush();
        platform::FatalError("invalid integer \"x\"", data);
      },
      ::testing::ExitedWithCode(platform::kFatalExitStatus), "invalid integer");
  // None of the three endings touched the earlier file, and no temporary file is left in the
  // folder.
  EXPECT_EQ(Contents(p), "earlier\r\n");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d.txt", "d.txt.csv"}));
}

TEST_F(FilesTest, LinksAtTheNameAreReplacedNotFollowed) {
  const std::string data = Path("d.txt");
  std::filesystem::create_directories(Path("out"));
  const std::string outside = Path("out/o.txt");
  std::ofstream(data) << "1 2\n";
  std::ofstream(outside) << "outside\r\n";
  std::filesystem::create_symlink(data, Path("a.csv"));
  std::filesystem::create_symlink(outside, Path("b.csv"));
  {
    // a.csv links to the data file, yet the run is not refused: Close replaces the link itself, so
    // the data file keeps "1 2\n".
    ResultsFile f = ResultsFile::Create(Path("a.csv"), data);
    f.Line("new");
    f.Close();
  }
  {
    // CopyFrom opens the name through the link and reads the outside file, while Close replaces
    // only the link.
    ResultsFile f = Append(Path("b.csv"), data);  // the old contents through the link
    f.Line("new");
    f.Close();
  }
  EXPECT_FALSE(std::filesystem::is_symlink(Path("a.csv")));
  EXPECT_FALSE(std::filesystem::is_symlink(Path("b.csv")));
  EXPECT_EQ(Contents(Path("a.csv")), "new\r\n");
  EXPECT_EQ(Contents(Path("b.csv")), "outside\r\nnew\r\n");
  EXPECT_EQ(Contents(data), "1 2\n");
  EXPECT_EQ(Contents(outside), "outside\r\n");
}

TEST_F(FilesTest, TheDataFileIsNeverAResultsFile) {
  // A refusal of the name (status 1), not a fault of the run-time.
  const std::string data = Path("d.txt");
  std::ofstream(data) << "1 2\n";
  // A hard link makes d.txt.csv the data file under a second name.
  std::filesystem::create_hard_link(data, Path("d.txt.csv"));
  EXPECT_EXIT(ResultsFile::Create(Path("d.txt.csv"), data), ::testing::ExitedWithCode(console::kExitRefused),
              "results file is the data file");
  // Append is refused inside Create, before CopyFrom runs.
  EXPECT_EXIT(Append(Path("d.txt.csv"), data), ::testing::ExitedWithCode(console::kExitRefused),
              "results file is the data file");
  EXPECT_EXIT(ResultsFile::Create(data, data), ::testing::ExitedWithCode(console::kExitRefused),
              "results file is the data file");
  // The name becomes the data file while the results are written: refused before the rename.
  EXPECT_EXIT(
      {
        ResultsFile f = ResultsFile::Create(Path("late.csv"), data);
        f.Line("x");
        std::filesystem::create_hard_link(data, Path("late.csv"));
        f.Close();
      },
      ::testing::ExitedWithCode(console::kExitRefused), "results file is the data file");
  EXPECT_EQ(Contents(data), "1 2\n");
  // late.csv stays as the hard link made in the child, and none of the refused runs leaves a
  // temporary file.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d.txt", "d.txt.csv", "late.csv"}));
}

// The test a program makes before it creates a results file: refused (one console line, the run
// marked refused) when the name is the data file under a second name or through the data name's
// link; a link at the results name is replaced, never followed, so it is no refusal.
TEST_F(FilesTest, AResultsNameThatIsTheDataFileIsRefusedInOneLine) {
  namespace fs = std::filesystem;
  std::ofstream(Path("d.txt")) << "1 2\n";
  std::ofstream(Path("other.txt")) << "1 2\n";
  fs::create_hard_link(Path("d.txt"), Path("hard.csv"));
  fs::create_symlink(Path("d.txt"), Path("link.csv"));
  std::ofstream(Path("target.csv")) << "3 4\n";
  fs::create_symlink(Path("target.csv"), Path("e.txt"));
  struct Case {
    std::string results, data;
    bool refused;
  };
  const Case cases[] = {
      {Path("hard.csv"), Path("d.txt"), true},     // a second name of the data file
      {Path("d.txt"), Path("d.txt"), true},        // the data file's own name
      {Path("target.csv"), Path("e.txt"), true},   // the data name links to the results name
      {Path("link.csv"), Path("d.txt"), false},    // a link at the results name
      {Path("other.txt"), Path("d.txt"), false},   // another file of the same contents
      {Path("none.csv"), Path("d.txt"), false},    // no file yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.results);
    std::istringstream in;
    std::ostringstream out;
    Console con(in, out);
    EXPECT_EQ(RefuseDataFileAsResults(con, c.results, c.data), c.refused);
    EXPECT_EQ(con.refused(), c.refused);
    EXPECT_EQ(out.str(), c.refused ? "Error : the results file \"" + c.results + "\" is the data file.\n" : "");
  }
}

TEST_F(FilesTest, AFullDiskIsAFatalWriteError) {
  const std::string data = Path("d.txt");
  const std::string p = Path("d.txt.csv");
  std::ofstream(data) << "1 2\n";
  std::ofstream(p) << "earlier\r\n";
  {  // a results stream on /dev/full
    // Writes to /dev/full fail because no space is left; a stream-backed file has no error number,
    // so the message is "write error" and the name.
    std::ofstream full("/dev/full", std::ios::binary);
    ASSERT_TRUE(full.is_open());
    EXPECT_EXIT(
        {
          ResultsFile f(full, "/dev/full");
          f.Line("start");
          f.Close();
        },
        ::testing::ExitedWithCode(platform::kFatalExitStatus), "write error.*/dev/full");
  }
  // A program's file on a disk that takes no more bytes: no file grows beyond 4096 bytes.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &lim);
        ResultsFile f = ResultsFile::Create(p, data);
        for (int i = 0; i < 2000; ++i) f.Line("0123456789");
        f.Close();
      },
      ::testing::ExitedWithCode(platform::kFatalExitStatus), "write error.*d.txt.csv");
  // In the child, ignoring SIGXFSZ makes a write past the 4096-byte limit fail instead of ending
  // the process with a signal; 2000 lines of 12 bytes cannot fit. Afterwards the earlier file is
  // unchanged and no temporary file remains.
  EXPECT_EQ(Contents(p), "earlier\r\n");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"d.txt", "d.txt.csv"}));
}

TEST_F(FilesTest, FatalInputOutputErrors) {
  const std::string missing = Path("missing.csv");
  // Create succeeds on the missing name because it makes only a temporary file; CopyFrom then
  // fails with the name in its message, and the empty data path skips the refusal.
  EXPECT_EXIT(Append(missing, ""), ::testing::ExitedWithCode(platform::kFatalExitStatus),
              "missing.csv");
  EXPECT_EXIT(OpenDataFile(missing), ::testing::ExitedWithCode(platform::kFatalExitStatus), "missing.csv");
  // A folder missing from the path makes Create fail at once.
  EXPECT_EXIT(ResultsFile::Create(Path("no/such/dir/x.csv"), ""),
              ::testing::ExitedWithCode(platform::kFatalExitStatus), "x.csv");
  std::filesystem::create_directories(Path("folder.csv"));
  EXPECT_EXIT(ResultsFile::Create(Path("folder.csv"), ""), ::testing::ExitedWithCode(platform::kFatalExitStatus),
              "cannot create file.*folder.csv");
}

TEST_F(FilesTest, DataFilesAreRegularFiles) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // The link resolves to a device, which must not count as a data file although the name exists.
  std::filesystem::create_symlink("/dev/zero", Path("zero"));
  std::ofstream(Path("plain")) << "1\n";
  std::filesystem::create_symlink(Path("plain"), Path("link"));
  EXPECT_TRUE(DataFileExists(Path("plain")));
  EXPECT_TRUE(DataFileExists(Path("link")));
  for (const std::string name : {"fifo", "zero"}) {
    EXPECT_FALSE(DataFileExists(Path(name))) << name;
    // OpenDataFile refuses before it opens, so neither the FIFO's open nor an endless read of
    // /dev/zero can block the test.
    EXPECT_EXIT(OpenDataFile(Path(name)), ::testing::ExitedWithCode(platform::kFatalExitStatus),
                "not a regular file.*" + name);
    Io io(Path(name) + "\n");
    const DataSetName d = ObtainDataSetName(1, nullptr, io.console);
    EXPECT_FALSE(d.found);
    EXPECT_EQ(io.out.str(), "Enter data file name : \nError : file NOT found. Please try it again.\n");
    // A prompt that names no regular file leaves the run with status 1.
    EXPECT_EQ(io.console.ExitStatus(), kExitRefused);
  }
  Io found(Path("link") + "\n");
  // A link to a regular file is accepted, and the status stays 0.
  EXPECT_TRUE(ObtainDataSetName(1, nullptr, found.console).found);
  EXPECT_EQ(found.console.ExitStatus(), kExitResult);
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
  // 20! is compared as an integer, which unsigned long long holds exactly.
  EXPECT_EQ(static_cast<unsigned long long>(FactorialExt(20)), 2432902008176640000ULL);
  EXPECT_THROW(FactorialExt(-1), std::invalid_argument);
}

TEST(Guards, ExponentialThresholds) {
  {
    Io io;
    std::int32_t n = 0;
    // The bounds are strict: ±708 go to std::exp, so the counter stays 0 and nothing is written.
    EXPECT_EQ(ExpGuardedDbl(-708, n, io.console), std::exp(-708.0));
    EXPECT_EQ(ExpGuardedDbl(708, n, io.console), std::exp(708.0));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(io.out.str(), "");
    EXPECT_EQ(ExpGuardedDbl(-709, n, io.console), 1e-10);
    EXPECT_EQ(ExpGuardedDbl(709, n, io.console), 1.797693134862e308);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(io.out.str(), "x<-E308 !\nx>+E308\n");
  }
  // -11356 is guarded by ExpGuardedExt but not by ExpGuardedFpe, whose lower bound is -11397; the
  // unguarded rows check that std::exp gives a positive value.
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
    // On an event, ReportErrorToFile's wait consumes only "enter", which Rest confirms.
    Io io("enter\nnext\n");
    std::ostringstream f;
    ResultsFile file(f, "r_p_value.csv");
    std::int32_t n = 0;
    const long double r = c.f(c.x, n, io.console, file);
    if (c.event) {
      EXPECT_EQ(n, 1);
      // The sign of x chooses the fixed value: 1e-10 below, 1.797693134862e308 above.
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
