// The programs that keep only the probable states of the lattice print what they print when they
// keep every reachable state: for each data set of the table and each program, the console text,
// the results file and the hand-over file, byte for byte, with the dropping on and off (the test
// seam DroppingOfImprobableStates).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/common/lattice.h"
#include "console/cumchi/stepa.h"
#include "console/maxacct2/confidence_set.h"
#include "console/maxacct2/maxacct2.h"

namespace {

using Main = std::function<int(int, const char* const*, console::Console&)>;

struct Program {
  const char* name;
  bool binomial;
  Main main;
  std::vector<std::string> suffixes;  // of the files it writes
};

const std::vector<Program>& Programs() {
  using stepa::Arithmetic;
  static const std::vector<Program> programs = {
      {"gorvath", true,
       [](int c, const char* const* v, console::Console& con) {
         return stepa::StepABinomialMain(Arithmetic::Extended, 26, c, v, con);
       },
       {".csv", ".tmp"}},
      {"gorvath64", true,
       [](int c, const char* const* v, console::Console& con) {
         return stepa::StepABinomialMain(Arithmetic::Double, 51, c, v, con);
       },
       {".csv", ".tmp"}},
      {"lumbrel", false,
       [](int c, const char* const* v, console::Console& con) {
         return stepa::StepAPoissonMain(Arithmetic::Extended, 26, true, c, v, con);
       },
       {".csv", ".tmp"}},
      {"kelvry", false,
       [](int c, const char* const* v, console::Console& con) {
         return stepa::StepAPoissonMain(Arithmetic::Double, 51, false, c, v, con);
       },
       {".csv", ".tmp"}},
      {"jovane", true, maxacct2::MaxAccT2PValueBinomialMain, {"_p_value.csv"}},
      {"nettary", false, maxacct2::MaxAccT2PValuePoissonMain, {"_p_value.csv"}},
      {"istrel", true,
       [](int c, const char* const* v, console::Console& con) {
         return maxacct2::MaxAccT2ConfidenceSetMain(true, c, v, con);
       },
       {"_CS.csv"}},
      {"fennick", false,
       [](int c, const char* const* v, console::Console& con) {
         return maxacct2::MaxAccT2ConfidenceSetMain(false, c, v, con);
       },
       {"_CS.csv"}},
  };
  return programs;
}

// A data set: rows of position and count, with trials for the binomial programs.
struct Data {
  const char* name;
  std::vector<long long> x;
  std::vector<int> y, n;
};

void PrintTo(const Data& d, std::ostream* os) { *os << d.name; }

std::string Text(const Data& d, bool binomial) {
  std::string s;
  for (std::size_t k = 0; k < d.x.size(); ++k) {
    s += std::to_string(d.x[k]) + " " + std::to_string(d.y[k]);
    if (binomial) s += " " + std::to_string(d.n.empty() ? 0 : d.n[k]);
    s += "\n";
  }
  return s;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The run's console text and files, dates and times masked.
std::string RunProgram(const Program& prog, const std::string& data, bool dropping) {
  const bool was = console::lattice::DroppingOfImprobableStates();
  console::lattice::DroppingOfImprobableStates() = dropping;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dropping_test_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "data.txt").string();
  std::ofstream(name, std::ios::binary) << data;
  std::istringstream in(std::string(200, '\n'));
  std::ostringstream out;
  console::Console con(in, out);
  const char* argv[] = {prog.name, name.c_str()};
  const int status = prog.main(2, argv, con);
  std::string all = "status " + std::to_string(status) + "\n" + out.str();
  for (const std::string& suffix : prog.suffixes) all += "--- " + suffix + "\n" + Slurp(name + suffix);
  std::filesystem::remove_all(dir);
  console::lattice::DroppingOfImprobableStates() = was;
  static const std::regex date(R"(\d{2}/\d{2}/\d{2,4}|\d{2}:\d{2}:\d{2})");
  return std::regex_replace(all, date, "<date>");
}

std::vector<Data> Table() {
  std::vector<Data> t;
  // All 40 counts at position 5 of ten (Poisson), 30 and 30 at positions 5 and 6 of ten rows of
  // 50 trials: p-values astronomically small, the pinned sums in the far tail.
  t.push_back({"spike", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 0, 0, 40, 0, 0, 0, 0, 0},
               std::vector<int>(10, 50)});
  t.push_back({"spike2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 0, 0, 30, 30, 0, 0, 0, 0},
               std::vector<int>(10, 50)});
  // Positions scaled by 10^6 (E, V and d* at 19 digits).
  t.push_back({"scale1e6", {0, 1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7000000},
               {0, 0, 3, 2, 2, 1, 4, 1}, {3, 2, 5, 4, 3, 2, 6, 2}});
  // A sum that takes one value (V = 0) beside free ones, and one with every variance 0.
  t.push_back({"vzero", {1, 2, 3, 4, 5, 6}, {0, 0, 2, 1, 3, 2}, {1, 1, 4, 3, 5, 4}});
  t.push_back({"onlyone", {1, 2, 3, 4}, {0, 0, 0, 0}, {2, 2, 2, 2}});
  // A variance near 1e-17 of the sums' scale: one free position far from the others.
  t.push_back({"tinyvar", {1, 2, 3, 1000000000}, {1, 2, 1, 1}, {2, 3, 2, 2}});
  // Counts whose weights leave the range of the guarded exponentials (range events).
  t.push_back({"large", {1, 2, 3, 4, 5}, {150, 10, 120, 5, 140}, {200, 200, 200, 200, 200}});
  // The vzero and t81 data of the programs' end-to-end tests (a free sum beside fixed ones; a
  // total of 81 with its progress lines).
  t.push_back({"vzero_e2e", {0, 100, 101, 102}, {0, 1, 0, 1}, {2, 2, 2, 2}});
  t.push_back({"t81", {1, 2, 3, 4}, {20, 25, 21, 15}, {40, 40, 40, 40}});
  // Realistic rates, with gaps and ties of the statistics.
  t.push_back({"trend", {1, 2, 4, 5, 7, 8, 9, 12, 13, 15, 16, 18},
               {3, 5, 2, 6, 7, 4, 9, 8, 6, 11, 9, 12}, {20, 20, 18, 20, 22, 20, 20, 21, 20, 20, 19, 20}});
  // Positions 10^6 apart with gaps, Poisson: a cut at 2^-90 (p-values) or 2^-120 (confidence set)
  // moved the last printed digits of V here.
  t.push_back({"far_gaps17", {3000000, 4000000, 6000000, 8000000, 11000000, 13000000, 16000000, 19000000, 22000000,
                              23000000, 26000000, 27000000, 28000000, 29000000, 30000000, 31000000, 33000000},
               {8, 7, 9, 4, 2, 6, 10, 3, 6, 2, 1, 5, 9, 5, 5, 3, 6}, std::vector<int>(17, 12)});
  t.push_back({"far_gaps30",
               {1000000,  4000000,  7000000,  8000000,  9000000,  12000000, 14000000, 17000000, 18000000, 21000000,
                22000000, 24000000, 25000000, 28000000, 29000000, 30000000, 32000000, 35000000, 38000000, 40000000,
                42000000, 43000000, 44000000, 45000000, 48000000, 50000000, 51000000, 52000000, 53000000, 56000000},
               {2, 0, 6, 4, 7, 4, 2, 4, 4, 3, 8, 7, 5, 2, 4, 3, 8, 8, 9, 5, 9, 9, 10, 5, 5, 5, 7, 9, 3, 8},
               std::vector<int>(30, 12)});
  t.push_back({"mirror", {1, 2, 3, 4, 5, 6, 7}, {4, 1, 3, 0, 3, 1, 4}, {6, 6, 6, 6, 6, 6, 6}});
  return t;
}

class Dropping : public ::testing::TestWithParam<Data> {};

TEST_P(Dropping, EveryPrintedByteAsWithEveryStateKept) {
  const Data& d = GetParam();
  for (const Program& p : Programs()) {
    SCOPED_TRACE(std::string(p.name) + " on " + d.name);
    const std::string text = Text(d, p.binomial);
    const std::string on = RunProgram(p, text, true);
    const std::string off = RunProgram(p, text, false);
    EXPECT_EQ(on, off);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Dropping, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Data>& i) { return std::string(i.param.name); });

// The wide-gap six rows have few count vectors over very wide ranges of the sums: every state
// kept they do not fit, the probable ones do. Their p-values against enumeration
// (tools/oracles/widegap_exact.txt): the test's (P = 0) in all four programs, and the pinned ones.
TEST(DroppingWideGap, AnsweredByAllFourProgramsAsEnumerated) {
  const Data d{"widegap", {1, 2, 1000000, 1000001, 2000000, 2000001}, {2, 1, 3, 1, 3, 0}, {2, 2, 4, 2, 3, 4}};
  struct Expect {
    const char* program;
    std::vector<std::string> lines;
  } cases[] = {
      {"jovane", {"p(concave),  0.636364\r\n", "p(convex),  0.787879\r\n", "p(two-tailed),  0.636364\r\n"}},
      {"nettary", {"p(concave),     0.594072\r\n", "p(convex),     0.757732\r\n", "p(two-tailed),     0.806701\r\n"}},
      {"istrel",
       {"p-value,    0.636364,    0.787879,    0.636364\r\n",
        "two-tailed,,  0.538462,  0.400000,  1.000000,  0.466667,\r\n",
        "concave,,  0.538462,  0.400000,  1.000000,  0.466667,\r\n",
        "convex,,  1.000000,  0.600000,  0.888889,  0.533333,\r\n"}},
      {"fennick",
       {"p-value,    0.594072,    0.757732,    0.806701\r\n",
        "two-tailed,,  0.523810,  0.571429,  1.000000,  0.601064,\r\n",
        "concave,,  0.476190,  0.571429,  1.000000,  0.367021,\r\n",
        "convex,,  0.841270,  0.428571,  0.857143,  0.500000,\r\n"}},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.program);
    const Program* prog = nullptr;
    for (const Program& p : Programs()) {
      if (std::string(p.name) == e.program) prog = &p;
    }
    ASSERT_NE(prog, nullptr);
    const std::string out = RunProgram(*prog, Text(d, prog->binomial), true);
    EXPECT_TRUE(out.starts_with("status 0\n")) << out;
    for (const std::string& line : e.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
}

}  // namespace
