// Every console program run on its example data set from examples/, as the README shows it: the
// data-set name as the argument or at the prompt, the answers typed at the prompts, the closing
// wait answered. The main numbers of the console output and of the results files are compared
// with expected.inc, which tools/oracles/examples.py computes without the programs' code (exact
// dynamic programmes and enumerations in rational arithmetic, least squares for the ANOVA).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Check {
  std::string source;  // "" for the console output, else the suffix of a results file
  std::string prefix;  // the last line that starts with it holds the number
  int field;           // which number after the prefix, from 0 (numbers split at blanks and commas)
  double expected;
  double tolerance;
};

struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  std::string input;
  std::vector<Check> checks;
};

struct Case {
  std::string name;
  std::string data;
  std::vector<ProgramRun> runs;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<Case> kCases = {
#include "tests/e2e/examples/expected.inc"
};

const std::map<std::string, std::string> kPrograms = {
#include "example_programs.inc"
};

// The numbers after `prefix` on the last line of `text` that starts with it.
std::optional<std::vector<double>> NumbersAfter(const std::string& text, const std::string& prefix) {
  std::optional<std::string> line;
  for (const std::string& l : e2e::SplitLines(text, text.find("\r\n") != std::string::npos ? "\r\n" : "\n"))
    if (l.compare(0, prefix.size(), prefix) == 0) line = l.substr(prefix.size());
  if (!line) return std::nullopt;
  std::vector<double> out;
  std::size_t i = 0;
  while (i < line->size()) {
    while (i < line->size() && (std::isspace(static_cast<unsigned char>((*line)[i])) || (*line)[i] == ',')) ++i;
    const std::size_t j = line->find_first_of(" ,", i);
    const std::string token = line->substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!token.empty()) {
      char* end = nullptr;
      const double v = std::strtod(token.c_str(), &end);
      if (end != token.c_str() + token.size()) break;  // text after the numbers ends them
      out.push_back(v);
    }
    i = j == std::string::npos ? line->size() : j;
  }
  return out;
}

class ExampleRun : public ::testing::TestWithParam<Case> {};

TEST_P(ExampleRun, MainNumbersAgreeWithTheIndependentComputation) {
  const Case& c = GetParam();
  e2e::TempDir dir("examples_e2e");
  fs::copy_file(fs::path(EXAMPLES_DIR) / c.data, dir.path() / c.data);
  for (const ProgramRun& run : c.runs) {
    SCOPED_TRACE(run.program);
    ASSERT_EQ(kPrograms.count(run.program), 1u);
    const e2e::ProgramResult r = e2e::RunProgram(kPrograms.at(run.program), run.args, dir.path(), run.input);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Check& ch : run.checks) {
      const std::string text = ch.source.empty() ? r.out : e2e::ReadFile(dir.path() / (c.data + ch.source));
      const auto numbers = NumbersAfter(text, ch.prefix);
      ASSERT_TRUE(numbers.has_value()) << "no line starts with \"" << ch.prefix << "\" in "
                                       << (ch.source.empty() ? "the console output" : c.data + ch.source);
      ASSERT_GT(numbers->size(), static_cast<std::size_t>(ch.field)) << ch.prefix;
      EXPECT_NEAR((*numbers)[ch.field], ch.expected, ch.tolerance)
          << "\"" << ch.prefix << "\" number " << ch.field << " in "
          << (ch.source.empty() ? "the console output" : c.data + ch.source);
    }
  }
  // The example itself is read, never written.
  EXPECT_EQ(e2e::ReadFile(dir.path() / c.data), e2e::ReadFile(fs::path(EXAMPLES_DIR) / c.data));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
