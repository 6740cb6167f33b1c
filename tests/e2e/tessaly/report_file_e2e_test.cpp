// End-to-end runs of tessaly on its report file: a complete report replaces a link at its name
// and never what the link points to, a report that would be the table itself is refused, and
// every run that ends before the report is complete (a refusal, a fatal error, the end of input,
// a terminating signal) leaves an earlier report as it was, with no temporary file, and ends
// with its status.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/tessaly/tessaly_fixture.h"

namespace {

using namespace tessaly_e2e;

const char kEarlier[] = "the earlier report\n";

TEST_F(Tessaly, ALinkAtTheReportNameIsReplacedByTheCompleteReport) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("HAIREYE.DAT", kSmallTable);
  WriteFile(root_ / "outside.txt", "a file outside the data folder\n");
  struct Case {
    fs::path target;    // of the link DAT/HAIREYE.TXT
    fs::path file;      // the file it names
    const char* holds;  // what that file holds before and after the run; nullptr: no file
  };
  const Case cases[] = {
      {"HAIREYE.DAT", Dat("HAIREYE.DAT"), kSmallTable},
      {root_ / "outside.txt", root_ / "outside.txt", "a file outside the data folder\n"},
      {"NOWHERE.TXT", Dat("NOWHERE.TXT"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    fs::remove(Dat("HAIREYE.TXT"));
    fs::remove(root_ / "editor-copy.txt");
    fs::create_symlink(c.target, Dat("HAIREYE.TXT"));
    const Result r = Run("1\n", editor_.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::is_symlink(Dat("HAIREYE.TXT")));
    ExpectSmallReport(ReadFile(Dat("HAIREYE.TXT")));
    if (c.holds != nullptr)
      EXPECT_EQ(ReadFile(c.file), c.holds);
    else
      EXPECT_FALSE(fs::exists(c.file));
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"HAIREYE.DAT", "HAIREYE.TXT", "PRINT.PAR"}));
    // The report had its name when the editor opened it.
    EXPECT_EQ(ReadFile(root_ / "editor-copy.txt"), ReadFile(Dat("HAIREYE.TXT")));
  }
}

TEST_F(Tessaly, AReportThatIsTheTableItselfIsRefused) {
  PrintPar();
  struct Case {
    const char* what;
    void (*make)(const fs::path& table, const fs::path& report);
  };
  const Case cases[] = {
      {"the report's name is a second name of the table",
       [](const fs::path& t, const fs::path& r) {
         WriteFile(t, kSmallTable);
         fs::create_hard_link(t, r);
       }},
      {"the table is a link to the report's name",
       [](const fs::path& t, const fs::path& r) {
         WriteFile(r, kSmallTable);
         fs::create_symlink(r.filename(), t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Dat("A.DAT"));
    fs::remove(Dat("A.TXT"));
    c.make(Dat("A.DAT"), Dat("A.TXT"));
    const Result r = Run("1\n", editor_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ListOf({"A.DAT"}) + "\n" +
                         "  Sorry! The report A.TXT would replace a data table of the same name.\n");
    EXPECT_EQ(ReadFile(Dat("A.DAT")), kSmallTable);
    EXPECT_EQ(ReadFile(Dat("A.TXT")), kSmallTable);
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"A.DAT", "A.TXT", "PRINT.PAR"}));
    EXPECT_EQ(EditorLog(), "");
  }
}

TEST_F(Tessaly, ARunWithoutAReportKeepsTheEarlierOne) {
  PrintPar();
  struct Case {
    const char* table;
    const char* answers;
    int status;
    const char* window_end;  // after the list and the prompt
    const char* error;       // in the fatal error's message; nullptr: no message
  };
  const Case cases[] = {
      {"2 2 1 1 0.05\n1 2\n3 4\n", "1\n", 1, "\n  Sorry! Still, we do not implement this case.\n", nullptr},
      {"0 3 0 0 0.05\n", "1\n", 1, "\n  Sorry! The table must have two rows or more.\n", nullptr},
      {"3 2 0 0 0.05\n1 2\n0 0\n3 4\n", "1\n", 1, "\n  Sorry! The total of row 2 is 0.\n", nullptr},
      {"2 3 0 0 0.05\n1 2 x\n4 5 6\n", "1\n", 2, "", "T.DAT"},   // a count that is not a number
      {"2 3 0 0 0.05\n1 2 3\n", "1\n", 2, "", "T.DAT"},          // the table ends early
      {kSmallTable, "", 1, "", nullptr},                          // end of input at the prompt
      {kSmallTable, "2\n", 1, "", nullptr},                       // a number out of range
      {kSmallTable, "x\n", 2, "", "standard input"},              // an answer that is no number
  };
  WriteFile(Dat("T.TXT"), kEarlier);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " answers: " + c.answers);
    Table("T.DAT", c.table);
    const Result r = Run(c.answers, editor_.string());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, ListOf({"T.DAT"}) + c.window_end);
    if (c.error == nullptr)
      EXPECT_EQ(r.err, "");
    else
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Dat("T.TXT")), kEarlier);
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"PRINT.PAR", "T.DAT", "T.TXT"}));
    EXPECT_EQ(EditorLog(), "");
  }
}

// An earlier report of mode 0600 is replaced by a report of mode 0600; a write-protected one
// (mode 0444, its folder writable) is refused when the report is created, as an open for writing
// would refuse it, and kept. The superuser may write any file: that run is made as nobody.
TEST_F(Tessaly, AnEarlierReportKeepsItsModeAndAProtectedOneIsKept) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("HAIREYE.DAT", kSmallTable);
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const fs::perms r_all = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  {
    SCOPED_TRACE("mode 0600");
    WriteFile(Dat("HAIREYE.TXT"), kEarlier);
    fs::permissions(Dat("HAIREYE.TXT"), rw);
    const Result r = Run("1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectSmallReport(ReadFile(Dat("HAIREYE.TXT")));
    EXPECT_EQ(fs::status(Dat("HAIREYE.TXT")).permissions(), rw);
  }
  {
    SCOPED_TRACE("mode 0444");
    WriteFile(Dat("HAIREYE.TXT"), kEarlier);
    fs::permissions(Dat("HAIREYE.TXT"), r_all);
    // Everyone may enter the folders and write DAT/.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(work_, fs::perms::all);
    fs::permissions(work_ / "DAT", fs::perms::all);
    e2e::StartOptions as_user;
    as_user.as_a_user = true;
    const Result r = e2e::FinishProgram(Start("1\n", editor_.string(), std::nullopt, as_user));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, ListOf({"HAIREYE.DAT"}));
    EXPECT_NE(r.err.find("cannot create file: Permission denied, unit 11, file "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(Dat("HAIREYE.TXT")), kEarlier);
    EXPECT_EQ(fs::status(Dat("HAIREYE.TXT")).permissions(), r_all);
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"HAIREYE.DAT", "HAIREYE.TXT", "PRINT.PAR"}));
    EXPECT_EQ(EditorLog(), "");
  }
}

// A window that takes no text (standard output on a full device) is a write error of the run:
// status 2, and the earlier report stays.
TEST_F(Tessaly, AFullScreenIsAWriteError) {
  PrintPar();
  Table("HAIREYE.DAT", kSmallTable);
  WriteFile(Dat("HAIREYE.TXT"), kEarlier);
  e2e::StartOptions full;
  full.output_to = "/dev/full";
  const Result r = e2e::FinishProgram(Start("1\n", editor_.string(), std::nullopt, full));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("write error: No space left on device, file standard output"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Dat("HAIREYE.TXT")), kEarlier);
  EXPECT_EQ(DatNames(), (std::vector<std::string>{"HAIREYE.DAT", "HAIREYE.TXT", "PRINT.PAR"}));
  EXPECT_EQ(EditorLog(), "");
}

// A window whose reader goes away after the prompt: the rest of the window's lines (a small
// report's, held in its buffer) fail at the end of the run, after the report took its name. The
// run ends as a write error (status 2), or by SIGPIPE where that is not ignored; the complete
// report stays.
TEST_F(Tessaly, AWindowThatFailsAfterTheReportIsCompleteKeepsTheReport) {
  PrintPar("1\n1\n0\n1\n1\n");
  Table("HAIREYE.DAT", kSmallTable);
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    WriteFile(Dat("HAIREYE.TXT"), kEarlier);
    e2e::StartOptions how;
    how.input_stays_open = true;
    how.output_to_pipe = true;
    how.sigpipe_ignored = ignored;
    e2e::StartedProgram p = Start("", std::string(), std::nullopt, how);
    std::string shown;
    char buf[256];
    while (shown.find(kPrompt) == std::string::npos) {
      const ssize_t n = read(p.output_fd, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown, ListOf({"HAIREYE.DAT"}));
    close(std::exchange(p.output_fd, -1));
    ASSERT_EQ(write(p.input_fd, "1\n", 2), 2);
    const Result r = e2e::FinishProgram(p);
    if (ignored) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("write error: Broken pipe, file standard output"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
    }
    ExpectSmallReport(ReadFile(Dat("HAIREYE.TXT")));
    EXPECT_EQ(DatNames(), (std::vector<std::string>{"HAIREYE.DAT", "HAIREYE.TXT", "PRINT.PAR"}));
  }
}

// A table whose analysis takes over a second: 300 rows of 8 columns of counts that differ from
// row to row, so that the search goes on through many cluster numbers.
std::string LongTable() {
  std::string t = "300 8 0 0 0.05\n";
  unsigned x = 12345;
  for (int i = 0; i < 300; ++i) {
    for (int j = 0; j < 8; ++j) {
      x = x * 1103515245u + 12345u;
      t += std::to_string(1 + (x >> 16) % 30 + (i % 7) * (j % 3) * 5) + (j < 7 ? " " : "\n");
    }
  }
  return t;
}

class TessalySignal : public Tessaly, public ::testing::WithParamInterface<int> {};

TEST_P(TessalySignal, ASignalDuringTheAnalysisKeepsTheEarlierReport) {
  const int sig = GetParam();
  PrintPar("0\n0\n0\n0\n0\n");
  Table("T.DAT", LongTable());
  WriteFile(Dat("T.TXT"), kEarlier);
  // The window is a pipe that is not read until the signal: its lines (megabytes of them) fill it
  // early in the analysis, which then waits, so that the run cannot end before the signal.
  e2e::StartOptions how;
  how.output_to_pipe = true;
  e2e::StartedProgram p = Start("1\n", editor_.string(), std::nullopt, how);
  // The report's temporary file appears beside it when the table has been read and takes the
  // opening banner when the analysis starts.
  const auto started = [&] {
    for (const std::string& n : DatNames()) {
      std::error_code ec;
      if (n != "PRINT.PAR" && n != "T.DAT" && n != "T.TXT" && fs::file_size(Dat(n), ec) > 0) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!started() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(started());
  ASSERT_EQ(kill(p.pid, sig), 0);
  std::string shown;  // what the window took, up to the end of the process
  char buf[1 << 14];
  for (ssize_t n; (n = read(p.output_fd, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
  const Result r = e2e::FinishProgram(p);
  EXPECT_EQ(r.status, 128 + sig);
  EXPECT_EQ(shown.find(kClosing), std::string::npos) << "the run was over before the signal";
  EXPECT_EQ(ReadFile(Dat("T.TXT")), kEarlier);
  EXPECT_EQ(DatNames(), (std::vector<std::string>{"PRINT.PAR", "T.DAT", "T.TXT"}));
  EXPECT_EQ(EditorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TessalySignal, ::testing::ValuesIn(e2e::kTerminatingSignals));

}  // namespace
