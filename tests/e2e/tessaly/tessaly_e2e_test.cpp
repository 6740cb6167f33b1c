// End-to-end runs of tessaly: the table list and prompt, names, free-format tables, the print
// switches, the editor, refusals and the run through the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tessaly/tessaly_fixture.h"

namespace {

using namespace tessaly_e2e;

TEST_F(Tessaly, NoDataFolderOrNoTable) {
  const std::string message = " DATA file [*.DAT] is not found in " + (work_ / "DAT").string() + "/\n";
  Result r = Run("1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, message);
  EXPECT_EQ(r.err, "");
  // A data folder with other files only (a folder named like a table does not count).
  PrintPar();
  WriteFile(Dat("notes.txt"), "x\n");
  fs::create_directories(Dat("FOLDER.DAT"));
  r = Run("1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, message);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(Tessaly, MissingOrShortPrintParIsAFatalError) {
  Table("A.DAT", kSmallTable);
  Result r = Run("1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("PRINT.PAR"), std::string::npos) << r.err;
  for (const char* bad : {"1\n1\n1\n1\n", "1\n1\nx\n1\n1\n"}) {
    PrintPar(bad);
    r = Run("1\n");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("PRINT.PAR"), std::string::npos) << r.err;
    EXPECT_TRUE(Reports().empty());
  }
}

TEST_F(Tessaly, AnswersAtThePrompt) {
  PrintPar();
  Table("A.DAT", kSmallTable);
  Table("B.DAT", kSmallTable);
  const std::string list = ListOf({"A.DAT", "B.DAT"});
  // Silent ends: blank, end of input, out of range; no report is created.
  for (const char* answer : {"\n", "", "   \n", "0\n", "3\n", "-1\n"}) {
    const Result r = Run(answer);
    EXPECT_EQ(r.status, 1) << answer;
    EXPECT_EQ(r.out, list) << answer;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Reports().empty()) << answer;
  }
  // Not an integer: the run-time's fatal error.
  Result r = Run("x\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, list);
  EXPECT_NE(r.err.find("x"), std::string::npos);
  EXPECT_TRUE(Reports().empty());
  // Blanks around the number.
  r = Run(" 2 \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"B.TXT"});
}

TEST_F(Tessaly, MixedCaseNames) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("Sample.dat", kSmallTable);
  Table("apple.DAT", "junk that is never read\n");
  Table("Zeta.Dat", "junk that is never read\n");
  const Result r = Run("2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Listed as they stand, in order without regard to case; opened by the listed name.
  EXPECT_EQ(r.out.substr(0, ListOf({"apple.DAT", "Sample.dat", "Zeta.Dat"}).size()),
            ListOf({"apple.DAT", "Sample.dat", "Zeta.Dat"}));
  EXPECT_EQ(Reports(), std::vector<std::string>{"SAMPLE.TXT"});
  ExpectSmallReport(ReadFile(Dat("SAMPLE.TXT")));
}

TEST_F(Tessaly, ANameThatBeginsWithABlankKeepsItInTheReportName) {
  // Only trailing blanks are trimmed: " lead.dat" gives " LEAD.TXT", not the report of "lead.dat".
  PrintPar("1\n1\n0\n1\n1\n");
  Table(" lead.dat", kSmallTable);
  Table("lead.dat", kSmallTable);
  WriteFile(Dat("LEAD.TXT"), "the report of lead.dat\n");
  const Result r = Run("1\n", editor_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, ListOf({" lead.dat", "lead.dat"}).size()), ListOf({" lead.dat", "lead.dat"}));
  ExpectSmallReport(ReadFile(Dat(" LEAD.TXT")));
  EXPECT_EQ(ReadFile(Dat("LEAD.TXT")), "the report of lead.dat\n");
  EXPECT_EQ(EditorLog(), "1 " + Dat(" LEAD.TXT").string() + "\n");
}

TEST_F(Tessaly, FreeFormatVariantsReadTheSame) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("A.DAT", kSmallTable);
  // A header over several lines with notes, a row with surplus values, a row continued on the
  // next line, commas and tabs, CRLF line ends, lines after the last row.
  Table("B.DAT",
        "2\r\n 3\r\n\r\n0, 0\t0.05   header note\r\n1 0 1 7 7 7 surplus\r\n0,\r\n1\t1  row note\r\n"
        "99 99 99\r\n");
  ASSERT_EQ(Run("1\n").status, 0);
  ASSERT_EQ(Run("2\n").status, 0);
  ExpectSmallReport(ReadFile(Dat("A.TXT")));
  EXPECT_EQ(ReadFile(Dat("B.TXT")), ReadFile(Dat("A.TXT")));
}

TEST_F(Tessaly, IndependenceNotRejectedEndsAfterTheTest) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("SMALL.DAT", kSmallTable);
  const Result r = Run("1\n", editor_.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string report = ReadFile(Dat("SMALL.TXT"));
  ExpectSmallReport(report);
  // The window shows the list, the prompt and every report line.
  EXPECT_EQ(r.out, ListOf({"SMALL.DAT"}) + report);
  // The editor ran once, on the report's full path, and saw the complete report.
  EXPECT_EQ(EditorLog(), "1 " + Dat("SMALL.TXT").string() + "\n");
  EXPECT_EQ(ReadFile(root_ / "editor-copy.txt"), report);
}

TEST_F(Tessaly, LongPathsAreKeptWhole) {
  // A working folder whose path is far longer than 512 characters.
  for (char c : {'a', 'b', 'c', 'd'}) work_ /= std::string(200, c);
  fs::create_directories(work_);
  ASSERT_GT(work_.string().size(), 800u);
  PrintPar("1\n1\n0\n1\n1\n");
  Table("SMALL.DAT", kSmallTable);
  const Result r = Run("1\n", editor_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectSmallReport(ReadFile(Dat("SMALL.TXT")));
  EXPECT_EQ(EditorLog(), "1 " + Dat("SMALL.TXT").string() + "\n");
}

TEST_F(Tessaly, EditorChoice) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("SMALL.DAT", kSmallTable);
  // VISUAL when TESSALY_EDITOR is unset.
  Result r = Run("1\n", std::nullopt, editor_.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(EditorLog()).size(), 1u);
  // Set but empty: no editor, even with VISUAL set.
  r = Run("1\n", std::string(), editor_.string());
  EXPECT_EQ(Lines(EditorLog()).size(), 1u);
  // An editor that cannot be started: nothing is reported.
  r = Run("1\n", (root_ / "no-such-editor").string());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(r.out.size() - sizeof(kClosing)), std::string(kClosing) + "\n");
}

TEST_F(Tessaly, PrintSwitches) {
  Table("SMALL.DAT", kSmallTable);
  // "10" reads as 1, a line that begins with a blank and an empty line read 0, lines past the
  // fifth are ignored: contrast matrix off, W matrices on.
  PrintPar("0\n10\n10\n\n 1\nx\n");
  ASSERT_EQ(Run("1\n").status, 0);
  std::string report = ReadFile(Dat("SMALL.TXT"));
  EXPECT_EQ(report.find(" Orthogonal type contrast matrix"), std::string::npos);
  EXPECT_NE(report.find("\n    2       0.0       1.0       1.0\n\n Chi-squared distance"), std::string::npos);
  EXPECT_NE(report.find(" Matrix W =\n"), std::string::npos);
  EXPECT_NE(report.find(" Matrix W'W =\n"), std::string::npos);
  // CRLF lines, matrices off: the goodness-of-fit test still shows its vectors.
  PrintPar("1\r\n1\r\n0\r\n0\r\n0\r\n");
  ASSERT_EQ(Run("1\n").status, 0);
  report = ReadFile(Dat("SMALL.TXT"));
  EXPECT_EQ(report.find(" Matrix W ="), std::string::npos);
  EXPECT_NE(report.find(" Orthogonal type contrast matrix"), std::string::npos);
  EXPECT_NE(report.find(" Left singular vectors of W'"), std::string::npos);
  EXPECT_NE(report.find(" Normalized eigen vector for plotting"), std::string::npos);
}

TEST_F(Tessaly, TablesThatCannotBeAnalysedAreRefused) {
  PrintPar();
  struct Case {
    const char* table;
    const char* line;  // the window's last line; nullptr: a silent end
  };
  const Case cases[] = {
      {"2 2 1 1 0.05\n1 2\n3 4\n", "  Sorry! Still, we do not implement this case."},
      {"2 2 1 0 0.05\n1 2\n3 4\n", "  Sorry! Now, we only suport that the samples is from 3 to 5 in this case."},
      {"6 2 1 0 0.05\n1 2\n3 4\n1 2\n3 4\n1 2\n3 4\n", "  Sorry! Now, we only suport that the samples is from 3 to 5 in this case."},
      // An empty table is refused with a reason too (never an empty report without a word).
      {"0 3 0 0 0.05\n", "  Sorry! The table must have two rows or more."},
      {"-4 3 1 1 0.05\n", "  Sorry! The table must have two rows or more."},
      {"0 0 0 0 0.05\n", "  Sorry! The table must have two rows or more."},
      {"3 0 0 0 0.05\n", "  Sorry! The table must have two columns or more."},
      {"3 -2 0 0 0.05\n", "  Sorry! The table must have two columns or more."},
      {"1 3 0 0 0.05\n1 2 3\n", "  Sorry! The table must have two rows or more."},
      {"2 1 0 0 0.05\n1\n2\n", "  Sorry! The table must have two columns or more."},
      {"2 2 0 2 0.05\n1 2\n3 4\n", "  Sorry! The contrast type must be 0 or 1."},
      {"2 2 2 -1 0.05\n1 2\n3 4\n", "  Sorry! The contrast type must be 0 or 1."},
      {"70000 2 0 0 0.05\n", "  Sorry! The table is too large for this program."},
      {"2 2000000000 0 0 0.05\n", "  Sorry! The table is too large for this program."},
      {"2 3 0 0 0.05\n1 2 3\n4 -5 6\n", "  Sorry! The count in row 2, column 2 is negative or not a finite number."},
      {"2 3 0 0 0.05\n1 NaN 3\n4 5 6\n", "  Sorry! The count in row 1, column 2 is negative or not a finite number."},
      {"2 3 0 0 0.05\n1 2 3\n4 5 inf\n", "  Sorry! The count in row 2, column 3 is negative or not a finite number."},
      {"3 2 0 0 0.05\n1 2\n0 0\n3 4\n", "  Sorry! The total of row 2 is 0."},
      {"3 3 0 1 0.05\n1 0 2\n3 0 4\n5 0 6\n", "  Sorry! The total of column 2 is 0."},
      {"2 2 0 0 0.05\n1e308 1e308\n1 2\n", "  Sorry! The total of the table is too large to be a finite number."},
      // Totals whose products leave the range of doubles (distances would show as 0 or NaN).
      {"3 2 0 0 0.05\n1e200 3e200\n2e200 1e200\n1e200 1e200\n",
       "  Sorry! The total of the table is too large for this program (above 1E+100)."},
      {"3 2 0 0 0.05\n1 3\n2e-200 1e-200\n1 1\n",
       "  Sorry! The total of row 2 is too small for this program (below 1E-100)."},
      {"2 3 0 0 0.05\n1 3e-101 2\n1 5e-101 2\n",
       "  Sorry! The total of column 2 is too small for this program (below 1E-100)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Table("T.DAT", c.table);
    const Result r = Run("1\n", editor_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string list = ListOf({"T.DAT"});
    if (c.line == nullptr)
      EXPECT_EQ(r.out, list);
    else
      EXPECT_EQ(r.out, list + "\n" + c.line + "\n");
    // No report is left behind; the editor is not started.
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"PRINT.PAR", "T.DAT"}));
    EXPECT_EQ(EditorLog(), "");
  }
}

TEST_F(Tessaly, MalformedTablesAreFatalErrors) {
  PrintPar();
  const char* tables[] = {"2 3 0 0 0.05\n1 2 3\n4 5\n", "2 3 0 0\n", "2 3 0 0 0.05\n1 2 x\n4 5 6\n",
                          "2.5 3 0 0 0.05\n1 2 3\n4 5 6\n"};
  for (const char* t : tables) {
    SCOPED_TRACE(t);
    Table("T.DAT", t);
    const Result r = Run("1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(Dat("T.DAT").string()), std::string::npos) << r.err;
  }
}

TEST_F(Tessaly, AReportThatWouldReplaceATableIsRefused) {
  PrintPar();
  Table("A.DAT.DAT", kSmallTable);
  Table("a.txt.dat", "a table that must survive\n");
  const Result r = Run("1\n", editor_.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ListOf({"A.DAT.DAT", "a.txt.dat"}) + "\n" +
                       "  Sorry! The report A.TXT.DAT would replace a data table of the same name.\n");
  EXPECT_EQ(ReadFile(Dat("a.txt.dat")), "a table that must survive\n");
  EXPECT_FALSE(fs::exists(Dat("A.TXT.DAT")));
  EXPECT_EQ(EditorLog(), "");
}

TEST_F(Tessaly, RejectedIndependenceGoesOnToTheSearch) {
  // Fisher's Caithness table, as in examples/DAT: largest root 1073.331 with roots 162.077 and
  // 4.630 (squared singular values of the standardized residuals; tools/oracles/mainproc_gof.py).
  PrintPar();
  const char* src = std::getenv("TESSALY_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  Table("CAITH.DAT", ReadFile(fs::path(src) / "examples" / "DAT" / "CAITH.DAT"));
  const Result r = Run("1\n", editor_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = ReadFile(Dat("CAITH.TXT"));
  const std::vector<std::string> lines = Lines(report);
  const auto at = std::find(lines.begin(), lines.end(),
                            " Squared singular values of W' (Eigen values of W'W) =");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(at[1], "  1073.331      162.077        4.630        0.000   ");
  const auto result = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(" Largest root = ", 0) == 0;
  });
  ASSERT_NE(result, lines.end());
  EXPECT_EQ(result->substr(0, 37), " Largest root =      1073.331*   p = ");
  EXPECT_EQ(result->substr(result->size() - 16), " by Wishart(3,4)");
  EXPECT_EQ(result[2], " ## End of goodness of fit test ##");
  // The search follows, and the run still ends with the closing banner and one editor start.
  EXPECT_NE(report.find(" ## Clustering process based on valtor's chi-squared dsitance ##"),
            std::string::npos);
  EXPECT_EQ(lines.back(), kClosing);
  EXPECT_EQ(Lines(EditorLog()).size(), 1u);
  EXPECT_EQ(ReadFile(root_ / "editor-copy.txt"), report);
  // The window shows every report line up to the dendrogram, which is the report's only.
  const std::string upto = report.substr(0, report.find(" ## Clustering process"));
  EXPECT_EQ(r.out.substr(0, ListOf({"CAITH.DAT"}).size() + upto.size()), ListOf({"CAITH.DAT"}) + upto);
  EXPECT_EQ(r.out.substr(r.out.size() - sizeof(kClosing)), std::string(kClosing) + "\n");
}

}  // namespace
