// End-to-end runs of rovanne. The expected console texts and results files come from
// tools/oracles/rovanne_anova.py, which recomputes every number independently (least squares,
// scipy's F tails) and keeps the printed digits away from rounding ties, so they are compared
// character for character.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "Enter data file name : ";
const std::string kClosing = "\nHit Enter key!!";

std::string Expected(const std::string& name) { return e2e::ReadFile(fs::path(ROVANNE_EXPECTED_DIR) / name); }

class RovanneE2E : public ::testing::Test {
 protected:
  e2e::TempDir dir_{"rovanne_e2e"};

  // Runs rovanne in the temporary folder with `input` on standard input.
  e2e::ProgramResult Run(const std::string& input) { return e2e::RunProgram(ROVANNE_BIN, {}, dir_.path(), input); }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(RovanneE2E, AnalysesMatchTheIndependentComputation) {
  for (const std::string name : {"unb2x3", "unb2x2", "bal3x2", "unb3x4", "large2x3"}) {
    SCOPED_TRACE(name);
    // The data-set name is used as given, folder and extension included.
    const std::string data = "sets/" + name + ".txt";
    e2e::WriteFile(Path(data), e2e::ReadFile(fs::path(ROVANNE_DATA_DIR) / (name + ".txt")));
    const e2e::ProgramResult r = Run(data + "\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Expected(name + ".console"));
    EXPECT_EQ(e2e::ReadFile(Path(data + ".csv")), Expected(name + ".csv"));
  }
}

TEST_F(RovanneE2E, MissingFileCreatesNothing) {
  const e2e::ProgramResult r = Run("nosuch.txt\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompt + "\n\nError : file NOT found. Please try it again.\n" + kClosing);
  EXPECT_FALSE(fs::exists(Path("nosuch.txt.csv")));
  // No input at all: the prompt reads an empty name, which names no file.
  const e2e::ProgramResult none = Run("");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, kPrompt + "\n\nError : file NOT found. Please try it again.\n" + kClosing);
}

// The 3 × 2 design with 3, 2 / 7, 1 / 1, 5 records per cell: `first` in the first column of
// cells, `second` in the second.
std::string ThreeByTwo(const std::string& first, const std::string& second) {
  const int n[3][2] = {{3, 2}, {7, 1}, {1, 5}};
  std::string text;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int k = 0; k < n[i - 1][j - 1]; ++k)
        text += std::to_string(i) + " " + std::to_string(j) + " " + (j == 1 ? first : second) + "\n";
  return text;
}

const std::string kNoVariation = "Error : the responses do not vary within the cells; no F test is possible.";
const std::string kOverflow = "Error : the responses are too large: their sums of squares overflow.";

TEST_F(RovanneE2E, RefusedDataLeaveTheResultsFileAlone) {
  struct Case {
    const char* what;
    std::string data;
    std::string line;
  } cases[] = {
      {"a record of zeros", "1 1 2\n1 2 3\n2 1 4\n2 2 1\n2 2 5\n0 0 0\n",
       "Error : record 6: level 0 of factor A is outside 1..100."},
      {"an empty cell", "1 1 2\n1 2 3\n1 3 4\n2 1 1\n2 3 5\n2 3 6\n", "Error : cell (2, 2) holds no observation."},
      {"one record per cell", "1 1 2\n1 2 3\n2 1 4\n2 2 1\n",
       "Error : no degrees of freedom for error (4 observations in 4 cells)."},
      {"one level of B", "1 1 2\n2 1 3\n2 1 4\n", "Error : factor B needs at least two levels (b = 1)."},
      {"3 x 2 cells of 3, 2 / 7, 1 / 1, 5 records, every response 0.1", ThreeByTwo("0.1", "0.1"), kNoVariation},
      {"every response 7", ThreeByTwo("7", "7"), kNoVariation},
      {"responses equal within each cell", ThreeByTwo("0.25", "2.5"), kNoVariation},
      {"huge responses", ThreeByTwo("1e3000", "-2e3000"), kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::WriteFile(Path("d.txt"), c.data);
    e2e::WriteFile(Path("d.txt.csv"), "an earlier result\r\n");
    const e2e::ProgramResult r = Run("d.txt\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompt + "\n" + c.line + "\n" + kClosing);
    EXPECT_EQ(e2e::ReadFile(Path("d.txt.csv")), "an earlier result\r\n");
  }
}

TEST_F(RovanneE2E, TokenThatIsNoNumberEndsTheRun) {
  e2e::WriteFile(Path("bad.txt"), "1 1 2.5\n1,2,3\n");
  const e2e::ProgramResult r = Run("bad.txt\n\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("bad.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, kPrompt + "\n");
  EXPECT_FALSE(fs::exists(Path("bad.txt.csv")));
}

}  // namespace
