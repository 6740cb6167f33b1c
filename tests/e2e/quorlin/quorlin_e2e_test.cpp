// End-to-end runs of quorlin: the console and the results file line by line against the fixed
// texts of the exact sigmoid test, built here, with the number of solutions and the four p-values
// from a brute-force enumeration of every count vector (exact integer weights).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/quorlin/testing/sigmoid_brute_force.h"
#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::array<int, 3>>;  // x, y, n

using e2e::SplitLines;

std::string Int(long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, v);
  return buf;
}

// An expected line: exact text, a date line (the prefix and something after it), or a p-value
// line (the label, then a 10-character fixed-point field within 1e-6 of the value).
struct Want {
  enum Kind { Exact, Date, PValue } kind = Exact;
  std::string text;
  long double p = 0;
};

void Expect(const std::vector<std::string>& got, const std::vector<Want>& want, const std::string& what) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    SCOPED_TRACE(what + " line " + std::to_string(i + 1));
    ASSERT_LT(i, got.size()) << "missing: [" << want[i].text << "]";
    ASSERT_LT(i, want.size()) << "extra: [" << got[i] << "]";
    const Want& w = want[i];
    const std::string& g = got[i];
    switch (w.kind) {
      case Want::Exact:
        ASSERT_EQ(g, w.text);
        break;
      case Want::Date:
        ASSERT_TRUE(g.starts_with(w.text) && g.size() > w.text.size()) << g;
        break;
      case Want::PValue: {
        ASSERT_EQ(g.size(), w.text.size() + 10) << g;
        ASSERT_EQ(g.substr(0, w.text.size()), w.text);
        const std::string field = g.substr(w.text.size());
        ASSERT_EQ(field[field.size() - 7], '.') << field;
        EXPECT_NEAR(std::strtod(field.c_str(), nullptr), static_cast<double>(w.p), 1.0000001e-6) << g;
        break;
      }
    }
  }
}

// The console and the results file of a run on `rows` (all read), from the fixed texts and the
// brute-force results.
struct Expected {
  std::vector<Want> console, file;
};

Want E(std::string t) { return {Want::Exact, std::move(t), 0}; }
Want D(std::string t) { return {Want::Date, std::move(t), 0}; }
Want P(std::string t, long double p) { return {Want::PValue, std::move(t), p}; }

// The lines up to "Now calulating" and its empty line (console), the row lines (file).
Expected Opening(const Rows& rows, const std::string& prompt = "") {
  Expected x;
  x.console = {D(prompt + "start : "), E(""), E("         k      x[k]      y[k]      n[k]"),
               E("    --------------------------------------")};
  x.file = {D("start,"), E(""), E("k,x[k],y[k],n[k]")};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const long long k = static_cast<long long>(i) + 1;
    x.console.push_back(E(Int(k, 10) + Int(r[0], 10) + Int(r[1], 10) + Int(r[2], 10)));
    x.file.push_back(E(Int(k, 10) + "," + Int(r[0], 10) + "," + Int(r[1], 10) + "," + Int(r[2], 10)));
  }
  for (const char* l : {"    --------------------------------------", "", "Now calulating ........ ", ""})
    x.console.push_back(E(l));
  return x;
}

void Closing(Expected& x) {
  x.console.push_back(E(""));
  x.console.push_back(D("end : "));
  x.file.push_back(E(""));
  x.file.push_back(D("end , "));
}

Expected Computed(const Rows& rows, const std::string& prompt = "", bool warn50 = false) {
  std::vector<int> xv{0}, yv{0}, nv{0};
  for (const auto& r : rows) xv.push_back(r[0]), yv.push_back(r[1]), nv.push_back(r[2]);
  const quorlin_test::BruteForce b = quorlin_test::SigmoidBruteForce(xv, yv, nv);
  const std::vector<std::int64_t> sums = quorlin_test::BruteRowSumsUW(xv, yv);
  const int R = static_cast<int>(rows.size());
  // the first count's bound: min(C2[K] / K, C2[K-1] / (K - 1), n at position 1)
  const int K = rows.back()[0];
  long long sn = 0, sn1 = 0;
  for (const auto& r : rows) sn += static_cast<long long>(K - r[0] + 1) * r[1], sn1 += static_cast<long long>(K - r[0]) * r[1];
  const long long n1 = rows.front()[0] == 1 ? rows.front()[2] : 0;
  const long long ub1 = std::min({sn / K, sn1 / (K - 1), n1});

  Expected x = Opening(rows, prompt);
  if (warn50) x.console.push_back(E("Warning: number of the variables may be greater than 60?"));
  for (long long v = 0; v <= ub1; ++v) x.console.push_back(E("........."));
  const long long ns = static_cast<long long>(b.solutions.size());
  for (const std::string& l : {std::string(), "# of solutions: " + Int(ns, 10), std::string()}) x.console.push_back(E(l));
  const char* con[4] = {"p(concave):          ", "p(convex):           ", "p(two-tailed):       ", "p(cummulative chi-2):"};
  const char* fil[4] = {"p(concave),   ", "p(convex),    ", "p(two-tailed),", "p(cummulative chi-2),"};
  for (int j = 0; j < 4; ++j) x.console.push_back(P(con[j], b.p[j]));
  x.file.push_back(E(""));
  x.file.push_back(E(",Y[K],S[K-1],W[K-2]"));
  x.file.push_back(E("," + Int(sums[0], 6) + "," + Int(sums[1], 6) + "," + Int(R >= 3 ? sums.back() : 0, 6)));
  for (const std::string& l : {std::string(), "# of solutions,," + Int(ns, 10), std::string()}) x.file.push_back(E(l));
  for (int j = 0; j < 4; ++j) x.file.push_back(P(fil[j], b.p[j]));
  Closing(x);
  return x;
}

std::string RowsText(const Rows& rows) {
  std::string t;
  for (const auto& r : rows) t += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + "\n";
  return t;
}

class QuorlinE2E : public ::testing::Test {
 protected:
  e2e::ProgramResult Run(const std::vector<std::string>& args, const std::string& input) {
    return e2e::RunProgram(QUORLIN_BIN, args, dir_.path(), input);
  }
  std::string File(const std::string& name) { return e2e::ReadFile(dir_.path() / name); }
  bool Exists(const std::string& name) { return fs::exists(dir_.path() / name); }
  void Write(const std::string& name, const std::string& text) { e2e::WriteFile(dir_.path() / name, text); }

  // A run that must end in order: `status` (0: p-values, 1: a refusal), nothing on standard
  // error, both texts as expected, and the closing wait without text (the console ends with the
  // "end : " line).
  void ExpectRun(const e2e::ProgramResult& r, const std::string& name, const Expected& x, int status = 0) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("\n")) << "the silent closing wait writes nothing";
    Expect(SplitLines(r.out, "\n"), x.console, "console");
    const std::string csv = File(name + "_sigmoidal.csv");
    EXPECT_TRUE(csv.ends_with("\r\n"));
    Expect(SplitLines(csv, "\r\n"), x.file, name + "_sigmoidal.csv");
  }

  e2e::TempDir dir_{"quorlin_e2e"};
};

struct DataCase {
  const char* name;
  Rows rows;
};

TEST_F(QuorlinE2E, NameAsArgumentReportsTheExactPValues) {
  const DataCase cases[] = {
      {"consecutive.txt", {{1, 1, 2}, {2, 1, 2}, {3, 0, 2}, {4, 2, 3}, {5, 1, 2}, {6, 1, 2}}},
      {"nine.dat", {{1, 0, 3}, {2, 1, 3}, {3, 1, 3}, {4, 0, 2}, {5, 2, 3}, {6, 1, 3}, {7, 3, 3}, {8, 2, 3}, {9, 2, 3}}},
      {"gaps", {{1, 1, 3}, {3, 2, 3}, {4, 0, 2}, {7, 2, 3}, {8, 1, 2}, {9, 2, 3}, {11, 3, 4}}},
      {"twelve.txt", {{1, 1, 2}, {2, 2, 2}, {3, 0, 2}, {5, 1, 2}, {6, 2, 2}, {7, 0, 2}, {8, 1, 2}, {10, 1, 2},
                      {11, 2, 2}, {12, 0, 2}, {13, 1, 2}, {14, 2, 2}}},
      {"late_start.txt", {{2, 2, 3}, {3, 1, 3}, {5, 3, 4}, {6, 1, 2}, {7, 2, 3}, {8, 0, 2}, {10, 1, 2}}},
      {"single.txt", {{1, 1, 3}, {2, 2, 3}, {3, 1, 3}}},
      {"two_rows.txt", {{2, 1, 3}, {5, 2, 4}}},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    // blank lines after the last row add no row
    Write(c.name, RowsText(c.rows) + "\n\n");
    ExpectRun(Run({c.name}, "\n"), c.name, Computed(c.rows));
  }
}

TEST_F(QuorlinE2E, NameAtThePromptAndResultsNextToTheData) {
  const Rows rows{{1, 2, 4}, {4, 1, 3}, {5, 2, 4}, {9, 3, 5}, {10, 1, 3}};
  Write("sub/data.txt", RowsText(rows));
  const e2e::ProgramResult r = Run({}, "sub/data.txt\n\n");
  ExpectRun(r, "sub/data.txt", Computed(rows, "Enter data file name : "));
  // the results file is named by the name as typed, next to the data
  EXPECT_FALSE(Exists("data.txt_sigmoidal.csv"));
}

TEST_F(QuorlinE2E, PositionFiftyWarnsAndEndsTheReading) {
  const Rows rows{{3, 1, 2}, {12, 2, 3}, {20, 1, 3}, {33, 2, 3}, {50, 1, 2}};
  Write("fifty.txt", RowsText(rows) + "51 1 2\n52 0 3\n");
  // the warning waits for Enter: the first line of input
  ExpectRun(Run({"fifty.txt"}, "\n\n"), "fifty.txt", Computed(rows, "", /*warn50=*/true));
}

TEST_F(QuorlinE2E, MissingDataFile) {
  e2e::ProgramResult r = Run({}, "nosuch.txt\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Enter data file name : \nError : file NOT found. Please try it again.\n");
  EXPECT_FALSE(Exists("nosuch.txt_sigmoidal.csv"));
  // named on the command line: an input/output error that names the file
  r = Run({"nosuch.txt"}, "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("nosuch.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(Exists("nosuch.txt_sigmoidal.csv"));
}

TEST_F(QuorlinE2E, TokenThatIsNotAnIntegerEndsTheRun) {
  Write("bad.txt", "1 1 2\n2,1,2\n3 0 2\n");
  const e2e::ProgramResult r = Run({"bad.txt"}, "\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("bad.txt"), std::string::npos) << r.err;
}

// Data beyond the limits: the rows read so far, one line of refusal on the console and in the
// file, the closing lines and the wait; the file replaces an earlier one, status 1.
TEST_F(QuorlinE2E, RefusedData) {
  struct Refusal {
    const char* text;
    Rows echoed;
    const char* line;
  } cases[] = {
      {"1 1 2\n3 1 2\n3 0 2\n4 1 2\n", {{1, 1, 2}, {3, 1, 2}, {3, 0, 2}},
       "Error : the positions must increase strictly (x[3] = 3 after 3)."},
      {"2 1 2\n1 1 2\n3 0 2\n", {{2, 1, 2}, {1, 1, 2}}, "Error : the positions must increase strictly (x[2] = 1 after 2)."},
      {"0 1 2\n1 1 2\n", {{0, 1, 2}}, "Error : the positions must lie between 1 and 50 (row 1)."},
      {"1 1 2\n60 1 2\n70 1 2\n", {{1, 1, 2}, {60, 1, 2}}, "Error : the positions must lie between 1 and 50 (row 2)."},
      {"1 1 2\n2 3 2\n3 0 2\n", {{1, 1, 2}, {2, 3, 2}, {3, 0, 2}}, "Error : the successes must not exceed the trials (row 2)."},
      {"1 1 2\n2 -1 2\n3 0 2\n", {{1, 1, 2}, {2, -1, 2}, {3, 0, 2}}, "Error : the counts must not be negative (row 2)."},
      {"1 1 2\n2 1 1755\n", {{1, 1, 2}, {2, 1, 1755}}, "Error : the trials must not exceed 1754 (row 2)."},
      {"7 1 2\n", {{7, 1, 2}}, "Error : at least two rows are needed."},
      {"", {}, "Error : at least two rows are needed."},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    Write("bad.txt", c.text);
    Write("bad.txt_sigmoidal.csv", "an earlier result\r\n");
    Expected x = Opening(c.echoed);
    x.console.push_back(E(c.line));
    x.file.push_back(E(""));
    x.file.push_back(E(c.line));
    Closing(x);
    ExpectRun(Run({"bad.txt"}, "\n"), "bad.txt", x, 1);
  }
}

// Eighteen rows of three trials: more solutions than the store holds.
TEST_F(QuorlinE2E, MoreThanTheSolutionCapacityIsRefused) {
  Rows rows;
  for (int p = 1; p <= 18; ++p) rows.push_back({p, (p * 7) % 4 == 0 ? 3 : (p * 5) % 3, 3});
  Write("many.txt", RowsText(rows));
  const e2e::ProgramResult r = Run({"many.txt"}, "\n");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string line = "Error : more than 100000 solutions; the test is not computed.";
  const std::vector<std::string> out = SplitLines(r.out, "\n");
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], line);
  // refused at once: the solutions are counted before the enumeration and its progress lines
  EXPECT_EQ(out[out.size() - 4], "");
  EXPECT_EQ(out[out.size() - 5], "Now calulating ........ ");
  EXPECT_EQ(r.out.find("# of solutions"), std::string::npos);
  const std::string csv = File("many.txt_sigmoidal.csv");
  EXPECT_NE(csv.find("\r\n\r\n" + line + "\r\n\r\nend , "), std::string::npos);
  EXPECT_EQ(csv.find("p("), std::string::npos);
}

}  // namespace
