// End-to-end runs of the cumulative chi-squared programs (step A: gorvath, gorvath64, lumbrel,
// kelvry; step B: dunmere). Expected outputs come from tools/oracles/cumchi_stepa.py, which
// enumerates the conditional distribution outright; numbers are compared with a tolerance, every
// other character exactly, and "<DATE>" stands for the date and time. The digits of the hand-over
// line are compared with the exact values of tools/oracles/cumchi_handover_exact.py (rational
// arithmetic) one by one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/support/line_compare.h"
#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

using e2e::CompareLine;
using e2e::ExpectSameLines;
using e2e::ReadFile;
using e2e::SplitLines;
using e2e::WriteFile;

std::string Expected(const std::string& name) { return ReadFile(fs::path(CUMCHI_EXPECTED_DIR) / name); }

std::vector<std::string> FolderNames(const fs::path& dir);

using RunResult = e2e::ProgramResult;

class CumChiE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cumchi_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void CopyData(const std::string& name) {
    fs::copy_file(fs::path(CUMCHI_DATA_DIR) / name, dir_ / name, fs::copy_options::overwrite_existing);
  }
  // Runs `program` in the temporary folder with the given arguments and standard input.
  RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    return e2e::RunProgram(program, args, dir_, input);
  }
  std::string File(const std::string& name) { return ReadFile(dir_ / name); }
  bool Exists(const std::string& name) { return fs::exists(dir_ / name); }

  // Step A on a data file with its expected console text, results file and hand-over line.
  void StepA(const std::string& program, const std::string& name, const std::string& console_expected,
             const std::string& input = "\n\n\n\n") {
    CopyData(name);
    const RunResult r = Run(program, {name}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    ExpectSameLines(r.out, Expected(console_expected), "\n", program + " console");
    EXPECT_TRUE(r.out.ends_with("\nHit ENTER key !")) << "the closing wait has no line end";
    ExpectSameLines(File(name + ".csv"), Expected(name + ".csv"), "\r\n", program + " " + name + ".csv");
    ExpectSameLines(File(name + ".tmp"), Expected(name + ".tmp"), "\r\n", program + " " + name + ".tmp");
  }

  fs::path dir_;
};

// ---------------------------------------------------------------- step A and step B together

// The name of a test of one program on one data file: program_data, other characters as '_'.
template <class Case>
std::string ProgramAndDataName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::filesystem::path(info.param.program).filename().string() + "_" + info.param.data;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

struct FullCase {
  const char* program;
  const char* data;
};

void PrintTo(const FullCase& c, std::ostream* os) {
  *os << std::filesystem::path(c.program).filename().string() << " " << c.data;
}

class CumChiFullRun : public CumChiE2E, public ::testing::WithParamInterface<FullCase> {};

TEST_P(CumChiFullRun, StepAThenStepBTwice) {
  const FullCase c = GetParam();
  const std::string name = c.data;
  StepA(c.program, name, name + ".console");
  // The hand-over line: 23 + 1 + 4 + 1 + 4 x 23 characters.
  const std::vector<std::string> tmp = SplitLines(File(name + ".tmp"), "\r\n");
  ASSERT_EQ(tmp.size(), 1u);
  std::size_t negatives = 0;
  for (std::size_t i = 29; i < tmp[0].size(); ++i) negatives += tmp[0][i] == '-' && tmp[0][i - 1] == ' ' ? 1 : 0;
  EXPECT_EQ(tmp[0].size(), 121u + negatives);
  // p(max-t) is a probability, also where rounding carries the inside mass to 1 or above.
  const double p = std::strtod(tmp[0].substr(0, 23).c_str(), nullptr);
  EXPECT_GE(p, 0.0) << tmp[0];
  EXPECT_LE(p, 1.0) << tmp[0];

  const std::string csv_a = File(name + ".csv");
  RunResult b = Run(DUNMERE_BIN, {name}, "\n");
  EXPECT_EQ(b.status, 0) << b.err;
  ExpectSameLines(b.out, Expected(name + ".stepb.console"), "\n", "dunmere console");
  EXPECT_TRUE(b.out.ends_with("\nHit ENTER key !"));
  const std::string block = Expected(name + ".stepb.csv");
  ExpectSameLines(File(name + ".csv"), Expected(name + ".csv") + block, "\r\n", "csv after step B");
  // step A's lines stay untouched
  EXPECT_EQ(File(name + ".csv").substr(0, csv_a.size()), csv_a);
  // a second run appends the block again
  b = Run(DUNMERE_BIN, {name}, "\n");
  EXPECT_EQ(b.status, 0) << b.err;
  ExpectSameLines(File(name + ".csv"), Expected(name + ".csv") + block + block, "\r\n", "csv after step B twice");
}

INSTANTIATE_TEST_SUITE_P(Programs, CumChiFullRun,
                         ::testing::Values(FullCase{GORVATH_BIN, "bin6.txt"}, FullCase{GORVATH64_BIN, "bin6.txt"},
                                           FullCase{GORVATH_BIN, "bin4.dat"}, FullCase{GORVATH64_BIN, "bin4.dat"},
                                           FullCase{GORVATH_BIN, "bin5c.txt"}, FullCase{GORVATH64_BIN, "bin26.txt"},
                                           FullCase{GORVATH_BIN, "bin6z.txt"}, FullCase{GORVATH64_BIN, "bin6z.txt"},
                                           FullCase{LUMBREL_BIN, "poi6.txt"}, FullCase{KELVRY_BIN, "poi6.txt"},
                                           FullCase{LUMBREL_BIN, "poi5.txt"}, FullCase{KELVRY_BIN, "poi5.txt"},
                                           FullCase{KELVRY_BIN, "poi3big.txt"},
                                           // spikes: the observed sums are the most extreme, p(max-t) ~ 1e-35
                                           FullCase{LUMBREL_BIN, "poi10s.txt"}, FullCase{KELVRY_BIN, "poi10s.txt"},
                                           FullCase{GORVATH_BIN, "bin10s.txt"}, FullCase{GORVATH64_BIN, "bin10s.txt"}),
                         ProgramAndDataName<FullCase>);

// ---------------------------------------------------------------- the hand-over digits

// The exact hand-over values of expected/handover_exact.txt (tools/oracles/cumchi_handover_exact.py,
// rational arithmetic over every count vector, or over the partial sums for the spikes): per data
// set and field the exact value rounded to the 15 printed digits, and how far the exact value lies
// from a rounding half of the last digit, in units of that digit.
struct ExactField {
  std::string text;
  double distance = 0;
};

std::map<std::string, std::map<std::string, ExactField>> ExactHandOvers() {
  std::map<std::string, std::map<std::string, ExactField>> out;
  std::istringstream in(Expected("handover_exact.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string data, field, text, distance;
    fields >> data >> field >> text >> distance;
    out[data][field] = ExactField{text, distance == "-" ? 0.5 : std::strtod(distance.c_str(), nullptr)};
  }
  return out;
}

// How far a printed value lies from the exact value's printed rounding (printed less exact), in
// units of the latter's last digit (long double holds both 15-digit texts and their difference
// exactly enough).
long long UnitsOff(const std::string& printed, const std::string& exact) {
  const long double a = std::strtold(printed.c_str(), nullptr), b = std::strtold(exact.c_str(), nullptr);
  const int exponent = std::atoi(exact.c_str() + exact.find('E') + 1);
  return std::llround((a - b) / std::pow(10.0L, exponent - 14));
}

// The digits decide a field when the exact value lies farther from a rounding half than 0.01 of a
// unit and than half the spacing of the doubles there: a stored double nearer to the half than
// that may lie on either side of it, even the double nearest to the exact value.
bool DigitsDecide(const ExactField& f) {
  const double v = std::fabs(std::strtod(f.text.c_str(), nullptr));
  const int exponent = std::atoi(f.text.c_str() + f.text.find('E') + 1);
  const double half_spacing = (std::nextafter(v, HUGE_VAL) - v) / 2 / std::pow(10.0, exponent - 14);
  return f.distance > std::max(0.01, half_spacing);
}

struct DigitsCase {
  const char* program;
  const char* data;
  // The fields whose printed digits this build misses today although the exact value decides
  // them, with the units of the last digit by which they are off (printed less exact): there the
  // rounding errors of the engine's arithmetic exceed the exact value's distance from a half. They
  // are pinned at that offset, so that their digits cannot move unseen either.
  std::vector<std::pair<std::string, long long>> off;
  // p(max-t) is 1 less the probability of staying inside, whose rounding (some 1e-16 in double,
  // more after the sums over many states) lies far above an exact value of 1e-33 or less: what it
  // prints is then that rounding, not digits of the value.
  bool p_below_rounding = false;
};

void PrintTo(const DigitsCase& c, std::ostream* os) {
  *os << std::filesystem::path(c.program).filename().string() << " " << c.data;
}

class CumChiHandOverDigits : public CumChiE2E, public ::testing::WithParamInterface<DigitsCase> {};

// Every field of the hand-over against the exact value's rounding: digit for digit where the digits
// decide it, at the listed offset where the build misses it, within one unit where the exact value
// lies too near a half for a double to decide (bin6z.txt's df, 0.002 units, and poi5tie.txt's cd2,
// 0.0017, in every build; poi3big.txt's cd1, 0.013 units where half the spacing of the doubles
// is 0.055).
TEST_P(CumChiHandOverDigits, MatchTheExactRounding) {
  const DigitsCase c = GetParam();
  const auto exact_all = ExactHandOvers();
  ASSERT_TRUE(exact_all.contains(c.data));
  const std::map<std::string, ExactField>& exact = exact_all.at(c.data);
  CopyData(c.data);
  const RunResult r = Run(c.program, {c.data}, "\n\n\n\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(File(std::string(c.data) + ".tmp"), "\r\n");
  ASSERT_EQ(lines.size(), 1u);
  std::istringstream in(lines[0]);
  const char* const names[] = {"p_max_t", "position", "cd1", "cd2", "df", "delta2"};
  for (const char* name : names) {
    std::string token;
    ASSERT_TRUE(in >> token) << lines[0];
    ASSERT_TRUE(exact.contains(name)) << name;
    const ExactField& want = exact.at(name);
    if (std::string(name) == "position") {
      EXPECT_EQ(token, want.text);
      continue;
    }
    if (std::string(name) == "p_max_t" && c.p_below_rounding) {
      EXPECT_LT(std::strtod(token.c_str(), nullptr), 1e-13) << token;
      continue;
    }
    const long long off = UnitsOff(token, want.text);
    const auto listed = std::find_if(c.off.begin(), c.off.end(), [&](const auto& f) { return f.first == name; });
    const std::string what = std::string(name) + ": " + token + " printed, exact " + want.text + " (" +
                             std::to_string(want.distance) + " from a half), " + std::to_string(off) + " units off";
    if (listed != c.off.end()) {
      EXPECT_EQ(off, listed->second) << what;
    } else if (DigitsDecide(want)) {
      EXPECT_EQ(off, 0) << what;
    } else {
      EXPECT_LE(std::llabs(off), 1) << what << ": either rounding";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CumChiHandOverDigits,
    ::testing::Values(DigitsCase{GORVATH_BIN, "bin6.txt", {}},
                      DigitsCase{GORVATH64_BIN, "bin6.txt", {{"cd1", -1}, {"cd2", -1}}},
                      DigitsCase{GORVATH_BIN, "bin4.dat", {{"cd1", -1}, {"delta2", 80}}},
                      DigitsCase{GORVATH64_BIN, "bin4.dat", {{"cd1", -1}, {"delta2", -26}}},
                      DigitsCase{GORVATH_BIN, "bin5c.txt", {{"df", 1}}},
                      DigitsCase{GORVATH64_BIN, "bin5c.txt", {{"df", 1}, {"delta2", -1}}},
                      DigitsCase{GORVATH_BIN, "bin6z.txt", {{"p_max_t", 1}, {"cd2", -2}}},
                      DigitsCase{GORVATH64_BIN, "bin6z.txt", {{"cd1", 1}, {"cd2", 1}}},
                      DigitsCase{GORVATH_BIN, "bin26.txt", {}}, DigitsCase{GORVATH64_BIN, "bin26.txt", {}},
                      DigitsCase{GORVATH64_BIN, "bin51.txt", {{"p_max_t", 1}}},
                      DigitsCase{LUMBREL_BIN, "poi6.txt", {{"cd1", -1}, {"df", -1}}},
                      DigitsCase{KELVRY_BIN, "poi6.txt", {{"cd2", 1}, {"delta2", 1}}},
                      DigitsCase{LUMBREL_BIN, "poi5.txt", {}}, DigitsCase{KELVRY_BIN, "poi5.txt", {{"cd2", -1}}},
                      // a total of 171: the transitions of counts up to 171 lose the most
                      DigitsCase{LUMBREL_BIN, "poi3big.txt",
                                 {{"p_max_t", 7}, {"cd1", -20}, {"cd2", -10}, {"df", -2}, {"delta2", -502}}},
                      DigitsCase{KELVRY_BIN, "poi3big.txt", {{"p_max_t", -3}, {"cd2", -1}, {"delta2", 55}}},
                      DigitsCase{LUMBREL_BIN, "poi5tie.txt", {{"delta2", 1}}}, DigitsCase{KELVRY_BIN, "poi5tie.txt", {}},
                      // spikes: the observed sums are the most extreme; p(max-t) is left out
                      DigitsCase{LUMBREL_BIN, "poi10s.txt", {{"cd1", 2}, {"cd2", 1}, {"delta2", -1}}, true},
                      DigitsCase{KELVRY_BIN, "poi10s.txt", {{"cd1", 4}, {"cd2", 2}, {"df", 1}, {"delta2", -1}}, true},
                      DigitsCase{GORVATH_BIN, "bin10s.txt", {{"cd1", -4}, {"cd2", -22}, {"df", -6}, {"delta2", 12}}, true},
                      DigitsCase{GORVATH64_BIN, "bin10s.txt", {{"cd1", 5}, {"cd2", 23}, {"df", 6}, {"delta2", -11}}, true}),
    ProgramAndDataName<DigitsCase>);

// ---------------------------------------------------------------- step A special cases

TEST_F(CumChiE2E, GorvathAtItsCapacityWarnsAndComputesWithAllRows) {
  StepA(GORVATH_BIN, "bin26.txt", "bin26.txt.capacity.console");
  StepA(GORVATH64_BIN, "bin51.txt", "bin51.txt.capacity.console");
}

TEST_F(CumChiE2E, LumbrelWarnsAboveATotalOf170AndGoesOn) {
  const std::string name = "poi3big.txt";
  CopyData(name);
  const RunResult r = Run(LUMBREL_BIN, {name}, "\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning comes before the data listing; its last line has no line end, so the listing's
  // empty line ends it.
  std::string want = Expected(name + ".console");
  const std::string warning = "\nThis case may cause Memory Error.\n\nHit Enter key !!";  // no line end
  want.insert(want.find('\n') + 1, warning);
  ExpectSameLines(r.out, want, "\n", "lumbrel console");
  ExpectSameLines(File(name + ".tmp"), Expected(name + ".tmp"), "\r\n", "tmp");
}

TEST_F(CumChiE2E, PoissonBuildsStopAtTheirCapacity) {
  struct Case {
    const char* program;
    const char* data;
    const char* lines;
  } cases[] = {
      {LUMBREL_BIN, "poi26.txt",
       "\nWarning: number of the variables may be greater than 25?\n\nTry our 64 bits version !\n\nHit Return key !\n"},
      {KELVRY_BIN, "poi51.txt", "\nWarning: number of the variables may be greater than 50?\n\nHit Return key !\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    CopyData(c.data);
    // Nothing is computed: a refusal; the results file of an earlier run stays as it was, and its
    // hand-over is emptied, so that step B evaluates nothing.
    WriteFile(dir_ / (std::string(c.data) + ".csv"), "an earlier result\r\n");
    WriteFile(dir_ / (std::string(c.data) + ".tmp"), "an earlier hand-over\r\n");
    const RunResult r = Run(c.program, {c.data}, "\n");
    EXPECT_EQ(r.status, 1) << r.err;
    ExpectSameLines(r.out, std::string("start : <DATE>\n") + c.lines + "\nHit ENTER key !", "\n", "console");
    EXPECT_EQ(File(std::string(c.data) + ".csv"), "an earlier result\r\n");
    EXPECT_EQ(File(std::string(c.data) + ".tmp"), "");
  }
}

TEST_F(CumChiE2E, KelvryReadsTwentySixRowsWithoutWarning) {
  CopyData("poi26.txt");
  const RunResult r = Run(KELVRY_BIN, {"poi26.txt"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos);
  EXPECT_NE(File("poi26.txt.csv").find("\r\nK,  26\r\n"), std::string::npos);
  EXPECT_NE(File("poi26.txt.tmp"), "");
}

TEST_F(CumChiE2E, NoFreeSumEndsWithOnlyOneSolution) {
  StepA(LUMBREL_BIN, "zero5.txt", "zero5.txt.console");
  StepA(GORVATH_BIN, "bin2.txt", "bin2.txt.console");
  // step B finds no hand-over line: one line, nothing appended
  const std::string before = File("bin2.txt.csv");
  const RunResult b = Run(DUNMERE_BIN, {"bin2.txt"}, "\n");
  EXPECT_EQ(b.status, 1) << b.err;
  ExpectSameLines(b.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !", "\n",
                  "dunmere console");
  EXPECT_EQ(File("bin2.txt.csv"), before);
}

TEST_F(CumChiE2E, StatisticWithoutVarianceCountsAsNegativeDf) {
  // kappa2 = 0: df is not finite; the negative-df summary, no hand-over line, nothing for step B
  StepA(GORVATH_BIN, "bin3q.txt", "bin3q.txt.console");
  StepA(GORVATH64_BIN, "bin3q.txt", "bin3q.txt.console");
  const RunResult b = Run(DUNMERE_BIN, {"bin3q.txt"}, "\n");
  EXPECT_EQ(b.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !");
}

// Paths far less likely than the state they lead to have transition probabilities below the range
// of a double: they are 0, as in exact arithmetic to that precision, and no range events (no
// console lines, no summary). The observed S[1] = 0 lies 42 standard deviations below its mean
// (E = 299.92, V = 50.03, by exact enumeration), so p(max-t) is 0 to the printed decimals.
TEST_F(CumChiE2E, UnderflowingTransitionsAreZeroWithoutRangeEvents) {
  WriteFile(dir_ / "uf.txt", "1 0\n2 900\n3 0\n");
  for (const char* program : {LUMBREL_BIN, KELVRY_BIN}) {
    SCOPED_TRACE(program);
    const RunResult r = Run(program, {"uf.txt"}, "\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("x<-E308"), std::string::npos);
    EXPECT_EQ(r.out.find("over/underflows"), std::string::npos);
    EXPECT_NE(r.out.find("\np(max-t)   :     0.000000\n"), std::string::npos) << r.out;
    EXPECT_NE(File("uf.txt.csv").find("\r\nzm =, 42.402833\r\n"), std::string::npos) << File("uf.txt.csv");
    EXPECT_EQ(File("uf.txt.csv").find("over/underflows"), std::string::npos);
  }
}

TEST_F(CumChiE2E, MissingDataFile) {
  // typed at the prompt: the message, the closing wait, no files
  RunResult r = Run(GORVATH_BIN, {}, "nosuch.txt\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Enter data file name : \nError : file NOT found. Please try it again.\n\nHit ENTER key !");
  EXPECT_FALSE(Exists("nosuch.txt.csv"));
  EXPECT_FALSE(Exists("nosuch.txt.tmp"));
  r = Run(DUNMERE_BIN, {}, "nosuch.txt\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Enter data file name : \nError : file NOT found. Please try it again.\nHit ENTER key !");
  // named on the command line: an input/output error
  r = Run(LUMBREL_BIN, {"nosuch.txt"}, "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("nosuch.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("nosuch.txt.csv"));
}

TEST_F(CumChiE2E, NameTypedAtThePrompt) {
  CopyData("poi5.txt");
  const RunResult r = Run(LUMBREL_BIN, {}, "poi5.txt\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectSameLines(r.out, "Enter data file name : " + Expected("poi5.txt.console"), "\n", "console");
  ExpectSameLines(File("poi5.txt.csv"), Expected("poi5.txt.csv"), "\r\n", "csv");
  const RunResult b = Run(DUNMERE_BIN, {}, "poi5.txt\n\n");
  ExpectSameLines(b.out, "Enter data file name : " + Expected("poi5.txt.stepb.console"), "\n", "dunmere console");
}

TEST_F(CumChiE2E, RefusedData) {
  // positions that do not increase, more successes than trials, a negative count: one line where
  // the computation would begin; a refusal that leaves the results file of an earlier run as it
  // was and its hand-over empty
  struct Case {
    const char* program;
    const char* rows;
    const char* refusal;
  } cases[] = {
      {GORVATH_BIN, "1 1 3\n3 2 3\n2 0 3\n4 1 3\n", "Error : the positions must increase strictly (x[3] = 2 after 3)."},
      {GORVATH_BIN, "1 1 3\n2 4 3\n3 0 3\n4 1 3\n", "Error : the successes must not exceed the trials (row 2)."},
      {LUMBREL_BIN, "1 1\n2 -2\n3 0\n4 1\n", "Error : the counts must not be negative (row 2)."},
      {KELVRY_BIN, "5 1\n5 2\n6 0\n7 1\n", "Error : the positions must increase strictly (x[2] = 5 after 5)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    WriteFile(dir_ / "bad.txt", c.rows);
    WriteFile(dir_ / "bad.txt.csv", "an earlier result\r\n");
    WriteFile(dir_ / "bad.txt.tmp", "an earlier hand-over\r\n");
    const RunResult r = Run(c.program, {"bad.txt"}, "\n\n");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out, "\n");
    std::size_t calc = 0;
    while (calc < lines.size() && lines[calc] != "Now calculating ........... ") ++calc;
    ASSERT_LT(calc + 3, lines.size());
    EXPECT_EQ(lines[calc + 1], "");
    EXPECT_EQ(lines[calc + 2], c.refusal);
    EXPECT_EQ(lines[calc + 3], "");
    EXPECT_EQ(lines[calc + 4], "p(max-t)   :     1.000000");
    EXPECT_EQ(r.out.find("1st step"), std::string::npos);
    EXPECT_EQ(File("bad.txt.csv"), "an earlier result\r\n");
    EXPECT_EQ(File("bad.txt.tmp"), "");
    EXPECT_TRUE(r.out.ends_with("\nHit ENTER key !"));
  }
}

// Six binomial rows 100000 apart: sums of millions, a handful of states (p(max-t) = 29/32 by
// enumeration, the value of the same rows at positions 1..6).
TEST_F(CumChiE2E, WidelySpacedRowsAreComputed) {
  WriteFile(dir_ / "wide.txt", "100000 1 2\n200000 1 2\n300000 0 2\n400000 1 2\n500000 2 3\n600000 0 0\n");
  for (const char* program : {GORVATH_BIN, GORVATH64_BIN}) {
    SCOPED_TRACE(program);
    const RunResult r = Run(program, {"wide.txt"}, "\n\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("\np(max-t)   :     0.906250\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nHit ENTER key !"));
    const std::vector<std::string> tmp = SplitLines(File("wide.txt.tmp"), "\r\n");
    ASSERT_EQ(tmp.size(), 1u);
    EXPECT_EQ(CompareLine(tmp[0].substr(0, 28), " 9.06250000000000E-0001    2"), "");
  }
}

// Tables that cannot fit into memory (rows near and 10^9 apart, or counts of 10^9): one line of
// refusal where the computation would begin, the usual end and closing wait; the results file of
// an earlier run stays as it was, its hand-over is emptied.
TEST_F(CumChiE2E, TablesBeyondMemoryAreRefused) {
  const std::string refusal = "Error : the ranges of the sums are too wide for the memory of this machine.";
  struct Case {
    const char* program;
    const char* rows;
  } cases[] = {
      {GORVATH_BIN, "1 1 2\n2 0 2\n1000000000 0 2\n2000000000 1 2\n"},
      {GORVATH64_BIN, "1 1 2\n2 0 2\n3 0 2\n4 0 2\n1000000000 0 2\n2000000000 1 2\n"},
      {GORVATH64_BIN, "1 1000000000 1000000000\n2 0 1000000000\n3 1000000000 1000000000\n"},
      {LUMBREL_BIN, "1 1000000000\n2 0\n3 1000000000\n4 0\n"},
      {KELVRY_BIN, "1 1\n2 0\n1000000000 0\n2000000000 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + "\n" + c.rows);
    WriteFile(dir_ / "big.txt", c.rows);
    WriteFile(dir_ / "big.txt.csv", "an earlier result\r\n");
    WriteFile(dir_ / "big.txt.tmp", "an earlier hand-over\r\n");
    const RunResult r = Run(c.program, {"big.txt"}, "\n\n\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out, "\n");
    std::size_t calc = 0;
    while (calc < lines.size() && lines[calc] != "Now calculating ........... ") ++calc;
    ASSERT_LT(calc + 2, lines.size()) << r.out;
    EXPECT_EQ(lines[calc + 1], "");
    // The stages are counted as they are built: the refusal may follow the progress of some.
    std::size_t at = calc + 2;
    while (at < lines.size() && lines[at].starts_with("1st step : k=")) ++at;
    ASSERT_LT(at, lines.size()) << r.out;
    EXPECT_EQ(lines[at], refusal);
    EXPECT_NE(r.out.find("\np(max-t)   :     1.000000\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\nHit ENTER key !"));
    EXPECT_EQ(File("big.txt.csv"), "an earlier result\r\n");
    EXPECT_EQ(File("big.txt.tmp"), "");
  }
}

// After an earlier good run on a name, each way a step-A run on it can end, then step B: a name
// that names no data file touches nothing and step B still evaluates the earlier pair; every run
// that opened its data file and ended without its result leaves the earlier results file and an
// empty hand-over, so that step B says there is no result of step A (status 1) and appends
// nothing.
TEST_F(CumChiE2E, EachEndingOfStepAThenStepB) {
  struct Case {
    const char* what;
    const char* program;
    const char* earlier;  // the data of the earlier good run (tests/e2e/console/data)
    const char* rows;     // the data of this run; nullptr: the data file is gone
    std::vector<std::string> args;
    const char* input;
    int status;
  };
  const std::string poi26 = ReadFile(fs::path(CUMCHI_DATA_DIR) / "poi26.txt");
  const Case cases[] = {
      {"the name missing at the prompt", GORVATH_BIN, "bin6.txt", nullptr, {}, "d.txt\n\n", 1},
      {"the name missing on the command line", LUMBREL_BIN, "poi6.txt", nullptr, {"d.txt"}, "\n", 2},
      {"successes above trials", GORVATH_BIN, "bin6.txt", "1 1 3\n2 4 3\n3 0 3\n4 1 3\n", {"d.txt"}, "\n\n", 1},
      {"lumbrel at its 26th row", LUMBREL_BIN, "poi6.txt", poi26.c_str(), {"d.txt"}, "\n\n", 1},
      {"a token that is no number", KELVRY_BIN, "poi6.txt", "1 2\n2 x\n3 1\n", {"d.txt"}, "\n\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    WriteFile(dir_ / "d.txt", ReadFile(fs::path(CUMCHI_DATA_DIR) / c.earlier));
    ASSERT_EQ(Run(c.program, {"d.txt"}, "\n\n\n").status, 0);
    const std::string csv = File("d.txt.csv"), tmp = File("d.txt.tmp");
    ASSERT_FALSE(tmp.empty());
    if (c.rows == nullptr) fs::remove(dir_ / "d.txt");
    else WriteFile(dir_ / "d.txt", c.rows);

    const RunResult a = Run(c.program, c.args, c.input);
    EXPECT_EQ(a.status, c.status) << a.out << a.err;
    EXPECT_EQ(File("d.txt.csv"), csv);
    const RunResult b = Run(DUNMERE_BIN, {"d.txt"}, "\n");
    if (c.rows == nullptr) {
      EXPECT_EQ(File("d.txt.tmp"), tmp);
      EXPECT_EQ(b.status, 0) << b.out << b.err;
      ExpectSameLines(File("d.txt.csv"), csv + Expected(std::string(c.earlier) + ".stepb.csv"), "\r\n",
                      "the earlier pair evaluated");
    } else {
      EXPECT_EQ(File("d.txt.tmp"), "");
      EXPECT_EQ(b.status, 1) << b.out << b.err;
      EXPECT_EQ(b.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !");
      EXPECT_EQ(File("d.txt.csv"), csv);
    }
    EXPECT_EQ(FolderNames(dir_), c.rows == nullptr ? (std::vector<std::string>{"d.txt.csv", "d.txt.tmp"})
                                                   : (std::vector<std::string>{"d.txt", "d.txt.csv", "d.txt.tmp"}));
  }
}

// A hand-over name that is a second name of the data file: refused as the results file is, in one
// line before anything is written, with the usual end; the data file stays as it was.
TEST_F(CumChiE2E, AHandOverNameThatIsTheDataFileIsRefused) {
  CopyData("bin6.txt");
  const std::string data = File("bin6.txt");
  fs::create_hard_link(dir_ / "bin6.txt", dir_ / "bin6.txt.tmp");
  const RunResult r = Run(GORVATH_BIN, {"bin6.txt"}, "\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Error : the results file \"bin6.txt.tmp\" is the data file.\n\nHit ENTER key !");
  EXPECT_EQ(File("bin6.txt"), data);
  EXPECT_EQ(FolderNames(dir_), (std::vector<std::string>{"bin6.txt", "bin6.txt.tmp"}));
}

// Step A waits at a caution (a row of one trial) with its hand-over emptied and no lock held: step
// B, run meanwhile, finds no result of step A and ends at once; once step A has its result,
// step B evaluates it.
TEST_F(CumChiE2E, StepBWhileStepAWaitsAtACaution) {
  CopyData("bin6.txt");
  ASSERT_EQ(Run(GORVATH_BIN, {"bin6.txt"}, "\n\n").status, 0);
  const std::string csv = File("bin6.txt.csv");
  WriteFile(dir_ / "bin6.txt", "1 0 8\n2 1 1\n3 3 9\n4 3 8\n5 6 8\n6 7 8\n");
  e2e::TempDir io("cumchi_e2e_io");
  const fs::path out = io.path() / "out";
  int answers[2];
  ASSERT_EQ(::pipe2(answers, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answers[1]);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(120);
    ::dup2(answers[0], 0);
    ::dup2(o, 1);
    ::execl(GORVATH_BIN, "gorvath", "bin6.txt", static_cast<char*>(nullptr));
    ::_exit(122);
  }
  ::close(answers[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFile(out).find("Enter Return key!\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(ReadFile(out).find("Caution: nk must be greater than or equal to 2!\nEnter Return key!\n"), std::string::npos)
      << ReadFile(out);

  const RunResult b = e2e::FinishProgram(e2e::StartProgram(DUNMERE_BIN, {"bin6.txt"}, dir_, "\n", {}, io.path()),
                                         std::chrono::milliseconds(20000));
  EXPECT_EQ(b.status, 1) << b.out << b.err;
  EXPECT_EQ(b.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !");
  EXPECT_EQ(File("bin6.txt.csv"), csv);
  EXPECT_EQ(File("bin6.txt.tmp"), "");

  ASSERT_EQ(::write(answers[1], "\n\n\n", 3), 3);
  ::close(answers[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(File("bin6.txt.tmp"), "");
  const std::string csv_a = File("bin6.txt.csv");
  EXPECT_NE(csv_a, csv);
  const RunResult b2 = Run(DUNMERE_BIN, {"bin6.txt"}, "\n");
  EXPECT_EQ(b2.status, 0) << b2.out << b2.err;
  EXPECT_EQ(File("bin6.txt.csv").substr(0, csv_a.size()), csv_a);
  EXPECT_NE(File("bin6.txt.csv").find("Results, (Step B)", csv_a.size()), std::string::npos);
}

// ---------------------------------------------------------------- step B special cases

TEST_F(CumChiE2E, StepBReadsBothHandOverLayoutsAndRefusesFusedNumbers) {
  const std::string csv = "start , x\r\n";
  // all positive: the old layout and the new are the same
  WriteFile(dir_ / "a.txt", "");
  WriteFile(dir_ / "a.txt.csv", csv);
  WriteFile(dir_ / "a.txt.tmp",
            " 3.61226445225168E-0001    2  6.10548119648020E+0000 3.05274059824010E+0000 4.11569205339861E+0000 "
            "7.75471858624750E-0004\r\n");
  RunResult r = Run(DUNMERE_BIN, {"a.txt"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("p(max-t)   :   0.361226 at x =  2"), std::string::npos) << r.out;
  // negative delta2 with its separating blank (the bin4.dat hand-over)
  WriteFile(dir_ / "a.txt.tmp", Expected("bin4.dat.tmp"));
  WriteFile(dir_ / "a.txt.csv", csv);
  r = Run(DUNMERE_BIN, {"a.txt"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = Expected("bin4.dat.stepb.csv");
  ExpectSameLines(File("a.txt.csv"), csv + want, "\r\n", "csv");
  // the same line without the blank fuses df and delta2: an input/output error
  WriteFile(dir_ / "a.txt.tmp",
            " 3.61226445225168E-0001    2  6.10548119648020E+0000 3.05274059824010E+0000 4.11569205339861E+0000"
            "-7.75471858624750E-0004\r\n");
  WriteFile(dir_ / "a.txt.csv", csv);
  r = Run(DUNMERE_BIN, {"a.txt"}, "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(File("a.txt.csv"), csv);
}

// ---------------------------------------------------------------- files

// No file but the data file, its results and its hand-over: the new hand-over is written aside
// under a name of its own and renamed, nothing of it is left over.
std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A run that cannot create its results file stops before it touches the hand-over of an earlier
// run, which step B can still evaluate with that run's results file.
TEST_F(CumChiE2E, ResultsFileThatCannotBeCreatedLeavesTheEarlierHandOver) {
  CopyData("bin6.txt");
  const std::string old_tmp = Expected("bin6.txt.tmp");
  struct Case {
    const char* what;
    bool directory;
  } cases[] = {{"results file is a folder", true}, {"results file is read-only", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.directory && ::geteuid() == 0) continue;  // the superuser writes read-only files
    WriteFile(dir_ / "bin6.txt.tmp", old_tmp);
    if (c.directory) {
      fs::create_directory(dir_ / "bin6.txt.csv");
    } else {
      WriteFile(dir_ / "bin6.txt.csv", "old\r\n");
      fs::permissions(dir_ / "bin6.txt.csv", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const RunResult r = Run(GORVATH_BIN, {"bin6.txt"}, "\n\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("bin6.txt.csv"), std::string::npos) << r.err;
    EXPECT_EQ(File("bin6.txt.tmp"), old_tmp);
    EXPECT_EQ(FolderNames(dir_), (std::vector<std::string>{"bin6.txt", "bin6.txt.csv", "bin6.txt.tmp"}));
    fs::remove_all(dir_ / "bin6.txt.csv");
  }
  // Once the results file can be made, a new run replaces both.
  StepA(GORVATH_BIN, "bin6.txt", "bin6.txt.console");
  EXPECT_EQ(FolderNames(dir_), (std::vector<std::string>{"bin6.txt", "bin6.txt.csv", "bin6.txt.tmp"}));
}

// A file whose lines end with a lone carriage return gives the results of the same rows with
// line feeds.
TEST_F(CumChiE2E, CarriageReturnLineEnds) {
  std::string rows = ReadFile(fs::path(CUMCHI_DATA_DIR) / "poi5.txt");
  for (char& ch : rows)
    if (ch == '\n') ch = '\r';
  WriteFile(dir_ / "poi5.txt", rows);
  const RunResult r = Run(LUMBREL_BIN, {"poi5.txt"}, "\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectSameLines(r.out, Expected("poi5.txt.console"), "\n", "console");
  ExpectSameLines(File("poi5.txt.csv"), Expected("poi5.txt.csv"), "\r\n", "csv");
  ExpectSameLines(File("poi5.txt.tmp"), Expected("poi5.txt.tmp"), "\r\n", "tmp");
}

// A number token longer than 32 characters is an input/output error, not two numbers; the
// hand-over of an earlier run is emptied (the data file was read).
TEST_F(CumChiE2E, TokenLongerThanItsField) {
  WriteFile(dir_ / "long.txt", "1 1\n2 0000000000000000000000000000000000000001\n3 0\n4 2\n");
  WriteFile(dir_ / "long.txt.tmp", "earlier\r\n");
  const RunResult r = Run(KELVRY_BIN, {"long.txt"}, "\n\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("token longer than 32 characters"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("long.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Now calculating"), std::string::npos);
  EXPECT_EQ(File("long.txt.tmp"), "");
}

// Hand-overs that step B cannot evaluate: one line, nothing appended; a token that is not a
// number is an input/output error. Values that a step-A run can write but that are extreme
// (many degrees of freedom, a far tail) give probabilities in [0, 1].
TEST_F(CumChiE2E, CorruptedHandOvers) {
  const std::string csv = "start , x\r\n";
  WriteFile(dir_ / "h.txt", "");
  const char* unusable[] = {
      " 5.00000000000000E-0001    2  1.00000000000000E+0000 5.00000000000000E-0001 1.00000000000000E-0310"
      " 1.00000000000000E-0002\r\n",  // subnormal df
      " 5.00000000000000E-0001    2 -1.00000000000000E+0000-5.00000000000000E-0001 2.00000000000000E+0000"
      " 1.00000000000000E-0002\r\n",  // negative constants, fused as an old run wrote them: one token fails
      " 5.00000000000000E-0001    2 -1.00000000000000E+0000 -5.00000000000000E-0001 2.00000000000000E+0000"
      " 1.00000000000000E-0002\r\n",  // negative constants
      " 5.00000000000000E-0001    2  1.00000000000000E+0000\r\n",  // cut short: df reads as 0
      "",                                                              // no line
  };
  for (const char* line : unusable) {
    SCOPED_TRACE(line);
    WriteFile(dir_ / "h.txt.tmp", line);
    WriteFile(dir_ / "h.txt.csv", csv);
    const RunResult r = Run(DUNMERE_BIN, {"h.txt"}, "\n");
    if (std::string(line).find("0000-5.0") != std::string::npos) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("h.txt.tmp"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !");
    }
    EXPECT_EQ(File("h.txt.csv"), csv);
  }
  WriteFile(dir_ / "h.txt.tmp", " Nan    2  1.0E+0000 5.0E-0001 2.0E+0000 1.0E-0002\r\n");
  RunResult r = Run(DUNMERE_BIN, {"h.txt"}, "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("h.txt.tmp"), std::string::npos) << r.err;
  EXPECT_EQ(File("h.txt.csv"), csv);
  // 400 degrees of freedom (Γ(201) is no double) and a tail far above the mean at 2: numbers.
  WriteFile(dir_ / "h.txt.tmp",
            " 5.00000000000000E-0001    2  4.20000000000000E+0002 2.10000000000000E+0002 4.00000000000000E+0002"
            " 1.00000000000000E-0002\r\n");
  r = Run(DUNMERE_BIN, {"h.txt"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\np(d1)      :   0.236030\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Nan"), std::string::npos) << r.out;
  WriteFile(dir_ / "h.txt.tmp",
            " 5.00000000000000E-0001    2  3.00000000000000E+0002 1.50000000000000E+0002 2.00000000000000E+0000"
            " 1.00000000000000E-0002\r\n");
  WriteFile(dir_ / "h.txt.csv", csv);
  r = Run(DUNMERE_BIN, {"h.txt"}, "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("not converged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\np(d1)      :   0.000000\n"), std::string::npos) << r.out;
}

// Hand-overs whose p(max-t) rounding carried out of [0, 1], as builds that did not clamp it wrote
// them (the first is what such a lumbrel wrote for poi10s.txt): evaluated, p(max-t) read as the
// bound.
TEST_F(CumChiE2E, StepBClampsTheProbabilityOfAnEarlierBuild) {
  const std::string csv = "start , x\r\n";
  const std::string constants = "    4  6.62507563624160E+0001 3.31253781812080E+0001 1.86965998260807E+0000"
                                " 1.44836193710467E-0002\r\n";
  struct Case {
    const char* p;
    const char* printed;
  } cases[] = {
      {"-1.16801100041863E-0015", "  0.000000"},
      {" 1.00000000000001E+0000", "  1.000000"},
      {" 1.50000000000000E+0000", "  1.000000"},
  };
  WriteFile(dir_ / "h.txt", "");
  std::string block = Expected("poi10s.txt.stepb.csv");  // the spike's p(d1) and p(d2)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    WriteFile(dir_ / "h.txt.tmp", c.p + constants);
    WriteFile(dir_ / "h.txt.csv", csv);
    const RunResult r = Run(DUNMERE_BIN, {"h.txt"}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = Expected("poi10s.txt.stepb.console"), want_block = block;
    for (std::string* text : {&want, &want_block}) {
      const std::size_t at = text->find("  0.000000");  // the first number: p(max-t)
      ASSERT_NE(at, std::string::npos);
      text->replace(at, 10, c.printed);
    }
    ExpectSameLines(r.out, want, "\n", "dunmere console");
    ExpectSameLines(File("h.txt.csv"), csv + want_block, "\r\n", "csv");
  }
}

TEST_F(CumChiE2E, StepBMissingHandOverFiles) {
  WriteFile(dir_ / "a.txt", "");
  RunResult r = Run(DUNMERE_BIN, {"a.txt"}, "\n");  // no .tmp
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("a.txt.tmp"), std::string::npos) << r.err;
  WriteFile(dir_ / "a.txt.tmp", Expected("bin6.txt.tmp"));
  r = Run(DUNMERE_BIN, {"a.txt"}, "\n");  // no .csv to append to
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("a.txt.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("a.txt.csv"));
  // df not positive (and not finite): nothing to evaluate
  for (const char* df : {" 0.00000000000000E+0000", "-2.00000000000000E+0000"}) {
    WriteFile(dir_ / "a.txt.csv", "x\r\n");
    WriteFile(dir_ / "a.txt.tmp", std::string(" 5.0E-0001    1  1.0E+0000 1.0E+0000") + (df[0] == '-' ? " " : "") + df +
                                      " 1.0E-0002\r\n");
    r = Run(DUNMERE_BIN, {"a.txt"}, "\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "No result of step A to evaluate : nothing appended.\nHit ENTER key !");
    EXPECT_EQ(File("a.txt.csv"), "x\r\n");
  }
}

}  // namespace
