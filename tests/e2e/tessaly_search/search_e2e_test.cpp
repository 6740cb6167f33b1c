// End-to-end runs of tessaly on tables that reach the clustering, the classification search and
// the summary: every line of each report is checked against the report's line forms, the whole
// report but for the largest-root tests' matrices and vectors against the expected lines of an
// independent model (tools/oracles/search_oracle.py; p-values with a tolerance), the window
// against the report, and the final classification against the table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

using e2e::ReadFile;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct RunOutput {
  std::string tableName;
  std::string stdoutText;
  Lines report;
  std::string reportText;
  std::string editorCopy;
  int editorStarts = 0;
  int status = -1;
};

RunOutput RunCase(const std::string& name) {
  RunOutput run;
  const e2e::TempDir temp("tessaly_search_" + name);
  const fs::path dir = temp.path();
  fs::copy(fs::path(SEARCH_E2E_DIR) / "data" / name, dir, fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(dir / "DAT"))
    if (e.path().extension() == ".DAT") run.tableName = e.path().filename().string();

  // The editor: a script that keeps a copy of the report it is given.
  const fs::path editor = dir / "editor.sh";
  e2e::WriteFile(editor, "#!/bin/sh\ncat \"$1\" > '" + (dir / "editor_copy.txt").string() + "'\n" +
                             "echo x >> '" + (dir / "editor_starts.txt").string() + "'\n");
  ::chmod(editor.c_str(), 0755);
  const e2e::ProgramResult r =
      e2e::RunProgram(TESSALY_EXE, {}, dir, "1\n", {{"TESSALY_EDITOR", editor.string()}});
  run.status = r.status;
  run.stdoutText = r.out;
  for (const auto& e : fs::directory_iterator(dir / "DAT"))
    if (e.path().extension() == ".TXT") run.reportText = ReadFile(e.path());
  run.report = SplitLines(run.reportText);
  run.editorCopy = ReadFile(dir / "editor_copy.txt");
  run.editorStarts = static_cast<int>(SplitLines(ReadFile(dir / "editor_starts.txt")).size());
  return run;
}

// Every form a report line may take.
const std::vector<std::regex>& LineForms() {
  static const std::vector<std::regex> forms = [] {
    const std::string num10 = "[ 0-9.*-]{10}";  // asterisks: too wide for the cell
    const std::vector<std::string> f = {
        "",
        " ### Row-wise multiple comparisons for a two-way contingency table ###",
        " ### End of row-wise multiple comparisons for a two-way contingency table ###",
        " ## (Basic|Reshuffled) data ##   \\[N = [0-9]+,  M = [0-9]+\\]",
        " ## End of (basic|reshuffled) data ##",
        "     ( {0,9}[0-9]+)+",                    // column or row labels over 10-character cells
        "-+",                                      // rules
        "[ 0-9]{5}( {0,8}-?[0-9]+\\.[0-9]|\\*{10})+",  // table rows
        " (Orthogonal|Change-point) type contrast matrix",
        "(" + num10 + ")+",                        // contrast rows
        " Chi-squared distance between the two rows",
        "[ 0-9]{5}( {10})*(" + num10 + ")+( {10})*",  // distance rows (upper triangle)
        " ## Goodness of fit test for independence by largest root of (Non-orthogonal )?Wishart matrix ##",
        " Largest root = [ 0-9.*]{13}[* ]   p = [0-9.E+-]+ by (Non-orthogonal )?Wishart\\([0-9]+,[0-9]+\\)",
        " ## End of goodness of fit test ##",
        " Matrix W =", " Matrix W' =", " Matrix W'W =",
        "(" + num10 + "   )+",
        " Squared singular values of W' \\(Eigen values of W'W\\) =",
        " Left singular vectors of W' \\(Eigen vector of W'W\\) =",
        "(" + num10 + "  \\|)+",
        " Normalized eigen vector for plotting",
        "    [xy](" + num10 + ")+",
        " ## Clustering process based on valtor's chi-squared dsitance ##",
        " Step   Min.distance   Merged clusters   Renumbering",
        "[ 0-9]{3} >     [ 0-9.*]{8} [ 0-9]{5}  &[ 0-9]{5}  ----> [ 0-9]{5}",
        " # Step [0-9]+: Merging clusters up to K = [0-9]+ and the resulting distance table #",
        " Minimum distance = [ 0-9.*]{8}  \\([0-9]+ vs\\. [0-9]+\\)",
        " Merging  G\\[[0-9]+\\]  &  G\\[[0-9]+\\]  ---->  G\\[[0-9]+\\]",
        " G\\[[0-9]+\\] = ([0-9]+ )+",
        "     ( {0,9}[0-9]+)*( {10})*",            // distance table header with blank cells
        " # End of step [0-9]+ #",
        " {14}[ |-]+",                             // dendrogram
        "[ 0-9.*]{12}  [ |-]+",
        " {14}([ 0-9]{3})+",
        " ## End of clustering process ##",
        " ## Search for a significant classification with a stopping rule ##",
        " K = [0-9]+",
        " # Testing the between variation by the generalized chi-squared distance #",
        " # End of between test #",
        " # Testing the variation within cluster G\\[[0-9]+\\] by the largest root #",
        " G\\[[0-9]+\\] = ([0-9]+ )+  (is fixed\\.           |is reshuffled\\.      )",
        " # End of within test for G\\[[0-9]+\\] #",
        " ## End of search for a significant classification ##",
        " ## Summary of classifications and relative contribution \\(%\\) ##",
        " Largest root \\(Summary, Original\\) = \\([ 0-9.*]{13},  [ 0-9.*]{13}\\)",
        " Relative contribution \\(%\\) = [ 0-9.]{8}",
        " ## End of summary ##",
    };
    std::vector<std::regex> r;
    for (const std::string& s : f) r.emplace_back(s);
    return r;
  }();
  return forms;
}

bool KnownForm(const std::string& line) {
  for (const std::regex& r : LineForms())
    if (std::regex_match(line, r)) return true;
  return false;
}

// The report without the dendrogram pictures and leaf lines: what the window shows.
Lines WithoutDendrograms(const Lines& report) {
  Lines out;
  int n = 0;
  static const std::regex title(" ## (Basic|Reshuffled) data ##   \\[N = ([0-9]+),.*");
  for (const std::string& line : report) {
    std::smatch m;
    if (std::regex_match(line, m, title)) n = std::stoi(m[2]);
    if (line == " ## End of clustering process ##") {
      // "", picture (3N lines), "", leaf line, "" precede it; the last empty line stays.
      const std::size_t drop = static_cast<std::size_t>(3 * n + 2);
      EXPECT_GE(out.size(), drop + 1);
      const std::size_t leaf = out.size() - 2;
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(leaf - drop + 1),
                out.begin() + static_cast<std::ptrdiff_t>(leaf + 1));
    }
    out.push_back(line);
  }
  return out;
}

// The report without the blocks of the largest-root tests other than their eigenvalues: the
// matrices, the singular vectors and the plotting table (signs of the decomposition's choosing).
Lines WithoutTestBlocks(const Lines& report) {
  static const std::set<std::string> blocks = {
      " Matrix W =", " Matrix W' =", " Matrix W'W =",
      " Left singular vectors of W' (Eigen vector of W'W) =", " Normalized eigen vector for plotting"};
  Lines out;
  for (std::size_t i = 0; i < report.size(); ++i) {
    const std::string& l = report[i];
    if (blocks.count(l)) {
      if (l == " Normalized eigen vector for plotting") ++i;
      ++i;
      while (i < report.size() && !report[i].empty()) ++i;
      continue;
    }
    out.push_back(l);
  }
  return out;
}

// A p-value as the report writes it (three-digit exponents without the letter E).
double ParseP(std::string s) {
  static const std::regex bare("([0-9.]+)([-+][0-9]{3})");
  std::smatch m;
  if (std::regex_match(s, m, bare)) s = m[1].str() + "E" + m[2].str();
  return std::strtod(s.c_str(), nullptr);
}

// Compares a report line with an expected line whose p-value may read {value~tol}.
::testing::AssertionResult SameLine(const std::string& got, const std::string& want) {
  static const std::regex placeholder("(.*p = )\\{([^~]+)~([^}]+)\\}(.*)");
  static const std::regex result("(.*p = )(\\S+)( by .*)");
  std::smatch w, g;
  if (!std::regex_match(want, w, placeholder)) {
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n got: '" << got << "'\nwant: '" << want << "'";
  }
  if (!std::regex_match(got, g, result) || g[1] != w[1] || g[3] != w[4])
    return ::testing::AssertionFailure() << "\n got: '" << got << "'\nwant: '" << want << "'";
  const double p = ParseP(g[2]), v = std::stod(w[2]);
  std::string tol = w[3];
  const bool relative = tol.back() == 'r';
  if (relative) tol.pop_back();
  const double bound = relative ? std::stod(tol) * std::fabs(v) : std::stod(tol);
  if (std::fabs(p - v) <= bound) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "p = " << p << ", reference " << v << " +- " << bound
                                       << " in '" << got << "'";
}

void CheckRun(const RunOutput& run, const std::string& name) {
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.report.empty());
  ASSERT_EQ(run.reportText.back(), '\n');

  // Every line is one of the report's forms.
  for (const std::string& line : run.report) EXPECT_TRUE(KnownForm(line)) << "'" << line << "'";
  EXPECT_EQ(run.report.back(),
            " ### End of row-wise multiple comparisons for a two-way contingency table ###");

  // The window: the table list and prompt, then the report without its dendrograms.
  const std::string prompt = " DATA List:\n\n 1.  " + run.tableName + "\n\n ENTER DATA No. > ";
  ASSERT_EQ(run.stdoutText.rfind(prompt, 0), 0u);
  EXPECT_EQ(SplitLines(run.stdoutText.substr(prompt.size())), WithoutDendrograms(run.report));

  // The editor was started once, on the complete report.
  EXPECT_EQ(run.editorStarts, 1);
  EXPECT_EQ(run.editorCopy, run.reportText);

  // A star exactly on the p-values not above the significance level (0.05 in every case).
  static const std::regex result(" Largest root = [ 0-9.*]{13}([* ])   p = (\\S+) by .*");
  for (const std::string& line : run.report) {
    std::smatch m;
    if (std::regex_match(line, m, result)) {
      EXPECT_EQ(m[1] == "*", ParseP(m[2]) <= 0.05) << line;
    }
  }

  // The final groups hold every row of the table once: the pooled table sums to the table.
  static const std::regex group(" G\\[([0-9]+)\\] = ((?:[0-9]+ )+)");
  static const std::regex basic(" ## Basic data ##   \\[N = ([0-9]+),.*");
  int n0 = 0;
  std::multiset<int> rows;
  bool summary = false;
  for (const std::string& line : run.report) {
    std::smatch m;
    if (std::regex_match(line, m, basic)) n0 = std::stoi(m[1]);
    if (line.rfind(" ## Summary of", 0) == 0) summary = true;
    if (line.rfind(" ## End of summary", 0) == 0) summary = false;
    if (summary && std::regex_match(line, m, group)) {
      std::istringstream members(m[2]);
      int r = 0, first = -1;
      while (members >> r) {
        if (first < 0) first = r;
        rows.insert(r);
      }
      EXPECT_EQ(first, std::stoi(m[1])) << "a group is named by its first member";
    }
  }
  ASSERT_GT(n0, 1);
  std::multiset<int> all;
  for (int r = 1; r <= n0; ++r) all.insert(r);
  EXPECT_EQ(rows, all);

  const Lines expected = SplitLines(ReadFile(fs::path(SEARCH_E2E_DIR) / "expected" / (name + ".expected")));
  const Lines got = WithoutTestBlocks(run.report);
  ASSERT_FALSE(expected.empty());
  for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    ASSERT_LT(i, got.size()) << "missing from the report: '" << expected[i] << "'";
    ASSERT_LT(i, expected.size()) << "not expected: '" << got[i] << "'";
    EXPECT_TRUE(SameLine(got[i], expected[i])) << "line " << i + 1 << " of the report without test blocks";
  }
}

class Search : public ::testing::TestWithParam<std::string> {};

// Whole runs compared with the independent model, line by line:
//   caith        the eye and hair colour table: two reshuffled passes, every switch on
//   haireye      hair and eye colour: a reshuffled pass, every switch off (compact listing)
//   onecol       a cluster whose counts lie in one column is fixed without a test; a column
//                that the reshuffled rows do not use is dropped
//   undecided    the reshuffled pass has no significant between test: it ends with K = N
//   huge         counts near 1e23, distances above 1e20: merged in the order of the distances
//   rand_tall, rand_wide          random tables, more rows than columns and fewer
//   cp_occstat   change-point contrasts: the occupational status table (8 x 8)
//   cp_rand_tall, cp_rand_wide    change-point contrasts on random tables of both shapes
TEST_P(Search, MatchesTheModel) {
  const RunOutput run = RunCase(GetParam());
  CheckRun(run, GetParam());
  if (GetParam().rfind("cp_", 0) == 0) {
    EXPECT_NE(run.reportText.find(" by Non-orthogonal Wishart("), std::string::npos);
    EXPECT_EQ(run.reportText.find(" by Wishart("), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, Search,
                         ::testing::Values("caith", "haireye", "onecol", "undecided", "huge",
                                           "rand_tall", "rand_wide", "cp_occstat", "cp_rand_tall",
                                           "cp_rand_wide"));

// Specific lines of the runs, as the report must show them.
TEST(SearchLines, OneColumnClusterAndDroppedColumn) {
  const RunOutput run = RunCase("onecol");
  const std::string& r = run.reportText;
  // G[1] = rows 1 and 2 (column 1 only): title, verdict and end, no result line between.
  EXPECT_NE(r.find(" # Testing the variation within cluster G[1] by the largest root #\n\n"
                   " G[1] = 1 2   is fixed.           \n\n # End of within test for G[1] #\n"),
            std::string::npos);
  // The reshuffled table keeps columns 2 and 3 under their numbers as read.
  EXPECT_NE(r.find(" ## Reshuffled data ##   [N = 2,  M = 2]\n\n"
                   "              2         3\n"
                   "-------------------------\n"
                   "    3      30.0       5.0\n"
                   "    4       5.0      30.0\n"),
            std::string::npos);
}

// What the largest-root tests of the search and the summary print follows the switches: the
// search's tests show their vectors only with the fifth switch, the summary always; the
// summary's matrices follow the fourth switch.
TEST(SearchLines, PrintSwitches) {
  struct Case {
    std::string name;
    bool searchVectors, summaryMatrices;
  };
  for (const Case& c : {Case{"haireye", false, false}, Case{"caith", true, true},
                        Case{"onecol", true, true}, Case{"undecided", false, false}}) {
    SCOPED_TRACE(c.name);
    const RunOutput run = RunCase(c.name);
    const std::string& r = run.reportText;
    const std::size_t search = r.find(" ## Search for a significant classification");
    const std::size_t summary = r.find(" ## Summary of classifications");
    ASSERT_NE(search, std::string::npos);
    ASSERT_NE(summary, std::string::npos);
    const std::string searchPart = r.substr(search, summary - search);
    const std::string summaryPart = r.substr(summary);
    EXPECT_EQ(searchPart.find(" Normalized eigen vector for plotting") != std::string::npos,
              c.searchVectors);
    EXPECT_EQ(searchPart.find(" Left singular vectors of W'") != std::string::npos, c.searchVectors);
    EXPECT_NE(summaryPart.find(" Normalized eigen vector for plotting"), std::string::npos);
    EXPECT_EQ(summaryPart.find(" Matrix W =") != std::string::npos, c.summaryMatrices);
  }
}

}  // namespace
