#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/editor.h"
#include "platform/report.h"
#include "platform/terminal.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PlatformTerminalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "platform_terminal_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(Terminal, LinesPromptAndAnswers) {
  std::ostringstream out;
  std::istringstream in(" 2 \r\nx\n\nlast");
  platform::Terminal t(out, in);
  t.Line(" DATA List:");
  t.Line("");
  t.Prompt(" ENTER DATA No. > ");
  EXPECT_EQ(out.str(), " DATA List:\n\n ENTER DATA No. > ");
  EXPECT_EQ(t.ReadAnswer(), " 2 ");  // the carriage return of a CRLF line is dropped
  EXPECT_EQ(t.ReadAnswer(), "x");
  EXPECT_EQ(t.ReadAnswer(), "");
  EXPECT_EQ(t.ReadAnswer(), "last");  // a last line without its line end
  EXPECT_EQ(t.ReadAnswer(), "");      // end of input: a blank answer, as often as asked
  EXPECT_EQ(t.ReadAnswer(), "");
}

// Every name in a folder, hidden ones included, in order.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The lines go into a temporary file beside the report's name, the first at once, later ones in
// blocks and at Flush; Commit puts the complete report in place of an earlier one.
TEST_F(PlatformTerminalFiles, ReportLinesReachATemporaryFileAndCommitGivesItTheName) {
  const fs::path p = dir_ / "A.TXT";
  { std::ofstream(p) << "older report\n"; }
  platform::ReportWriter w;
  ASSERT_TRUE(w.Create(p.string(), 11));
  const std::vector<std::string> names = Names(dir_);
  ASSERT_EQ(names.size(), 2u);
  const fs::path temp = dir_ / (names[0] == "A.TXT" ? names[1] : names[0]);
  EXPECT_EQ(ReadFile(temp), "");
  w.Line(" ### Banner ###");
  EXPECT_EQ(ReadFile(temp), " ### Banner ###\n");  // already in the file
  w.Line("");
  w.Line("two");
  EXPECT_EQ(ReadFile(temp), " ### Banner ###\n");  // still in the buffer
  w.Flush();
  EXPECT_EQ(ReadFile(temp), " ### Banner ###\n\ntwo\n");
  w.Line("three");
  EXPECT_EQ(ReadFile(p), "older report\n");  // the name holds the earlier report until Commit
  EXPECT_TRUE(w.Commit());
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n\ntwo\nthree\n");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"A.TXT"});
  EXPECT_FALSE(platform::ReportWriter().Create((dir_ / "no" / "such" / "x.TXT").string()));
  // A report that is not committed is removed; the earlier one stays.
  {
    platform::ReportWriter v;
    ASSERT_TRUE(v.Create(p.string(), 11));
    v.Line("never complete");
    v.Flush();
  }
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n\ntwo\nthree\n");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"A.TXT"});
}

// A link at the report's name is replaced by the report; what it points to is untouched.
TEST_F(PlatformTerminalFiles, ALinkAtTheReportNameIsReplacedNeverFollowed) {
  fs::create_directories(dir_ / "DAT");
  { std::ofstream(dir_ / "DAT" / "A.DAT") << "the table\n"; }
  { std::ofstream(dir_ / "outside.txt") << "outside\n"; }
  struct Case {
    fs::path target;  // what the link at the report's name points to
    const char* holds;  // its contents, unchanged after the commit; nullptr: it does not exist
  };
  const Case cases[] = {{"A.DAT", "the table\n"}, {dir_ / "outside.txt", "outside\n"}, {"missing.txt", nullptr}};
  const fs::path p = dir_ / "DAT" / "A.TXT";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    fs::remove(p);
    fs::create_symlink(c.target, p);
    platform::ReportWriter w;
    ASSERT_TRUE(w.Create(p.string(), 11));
    EXPECT_FALSE(w.WouldReplace((dir_ / "DAT" / "A.DAT").string()));
    w.Line("report");
    EXPECT_TRUE(w.Commit((dir_ / "DAT" / "A.DAT").string()));
    EXPECT_FALSE(fs::is_symlink(p));
    EXPECT_EQ(ReadFile(p), "report\n");
    const fs::path target = c.target.is_absolute() ? c.target : dir_ / "DAT" / c.target;
    if (c.holds != nullptr)
      EXPECT_EQ(ReadFile(target), c.holds);
    else
      EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(Names(dir_ / "DAT"), (std::vector<std::string>{"A.DAT", "A.TXT"}));
}

// A report whose name is the table's file (a second name of it, or the table a link to the
// report's name) is never committed: Commit removes it and says so; both names stay as they were.
TEST_F(PlatformTerminalFiles, AReportThatIsTheTableIsNotCommitted) {
  const fs::path table = dir_ / "A.DAT", report = dir_ / "A.TXT";
  { std::ofstream(table) << "the table\n"; }
  struct Case {
    const char* what;
    void (*make)(const fs::path& table, const fs::path& report);
  };
  const Case cases[] = {
      {"second name", [](const fs::path& t, const fs::path& r) { fs::create_hard_link(t, r); }},
      {"table links to the report", [](const fs::path& t, const fs::path& r) {
         fs::rename(t, r);
         fs::create_symlink(r.filename(), t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(table, report);
    platform::ReportWriter w;
    ASSERT_TRUE(w.Create(report.string(), 11));
    EXPECT_TRUE(w.WouldReplace(table.string()));
    w.Line("report");
    EXPECT_FALSE(w.Commit(table.string()));
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(ReadFile(table), "the table\n");
    EXPECT_EQ(ReadFile(report), "the table\n");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"A.DAT", "A.TXT"}));
    // Back to one plain table.
    fs::remove(table);
    fs::rename(report, table);
  }
}

// Sets an environment variable for the scope of one test and restores it after.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) { had_ = true; old_ = old; }
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~EnvVar() { if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_); }
 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(Editor, ProgramChoiceOrder) {
  struct Case { const char* own; const char* visual; const char* editor; const char* expected; };
  const Case cases[] = {
      {"/x/own", "vis", "ed", "/x/own"},
      {"", "vis", "ed", ""},          // set but empty: no editor at all
      {nullptr, "vis", "ed", "vis"},
      {nullptr, "", "ed", "ed"},      // an empty VISUAL counts as unset
      {nullptr, nullptr, "ed", "ed"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EnvVar a("TESSALY_EDITOR", c.own), b("VISUAL", c.visual), e("EDITOR", c.editor);
    EXPECT_EQ(platform::EditorProgram(), c.expected);
  }
}

TEST_F(PlatformTerminalFiles, EditorGetsTheFileAsOneArgumentAndIsWaitedFor) {
  // A path with a blank and a shell metacharacter: it must arrive as one argument, untouched.
  const fs::path report = dir_ / "my report;$(x).TXT";
  { std::ofstream(report) << "line 1\n"; }
  const fs::path script = dir_ / "fake editor";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nsleep 0.2\necho \"$#\" > \"$(dirname \"$0\")/argc\"\n"
         "cp \"$1\" \"$(dirname \"$0\")/copy\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(platform::RunEditor(script.string(), report.string()));
  EXPECT_EQ(ReadFile(dir_ / "argc"), "1\n");
  EXPECT_EQ(ReadFile(dir_ / "copy"), "line 1\n");  // the editor finished before RunEditor returned
}

TEST_F(PlatformTerminalFiles, EditorThatCannotStartIsReportedAsFalseOnly) {
  EXPECT_FALSE(platform::RunEditor((dir_ / "missing-editor").string(), "x"));
  EXPECT_FALSE(platform::RunEditor("", "x"));
  EnvVar a("TESSALY_EDITOR", "");
  EXPECT_FALSE(platform::OpenInEditor("x"));
}

}  // namespace

namespace {

using ReportWriterDeathTest = PlatformTerminalFiles;

// A report on a full disk (its temporary file's descriptor writing to /dev/full): the first line
// is a fatal write error that names the report; the earlier report stays, nothing is left.
TEST_F(ReportWriterDeathTest, AFullDiskIsAFatalErrorAndKeepsTheEarlierReport) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  const fs::path p = dir_ / "A.TXT";
  { std::ofstream(p) << "older report\n"; }
  EXPECT_EXIT(
      {
        platform::ReportWriter w;
        if (!w.Create(p.string(), 11) || dup2(full, w.fd()) < 0) std::exit(0);
        w.Line("a line that cannot reach the file");
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "write error: No space left on device, unit 11, file .*/A.TXT");
  close(full);
  EXPECT_EQ(ReadFile(p), "older report\n");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"A.TXT"});
}

// A report whose name cannot be replaced (a folder took it after the report was started): Commit
// is a fatal error that names the report; nothing is left beside the folder.
TEST_F(ReportWriterDeathTest, ARenameThatFailsIsFatal) {
  const fs::path p = dir_ / "C.TXT";
  EXPECT_EXIT(
      {
        platform::ReportWriter w;
        if (!w.Create(p.string(), 11)) std::exit(0);
        w.Line("complete report");
        fs::create_directories(p / "inside");  // the folder takes the name during the run
        w.Commit();
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "write error: Is a directory, unit 11, file .*/C.TXT");
  EXPECT_TRUE(fs::is_directory(p / "inside"));
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"C.TXT"});
}

// Lines after the first reach the file in blocks; a block that the file refuses (here: beyond
// a file size limit of 4096 bytes) is fatal when it is written or flushed, before the run ends.
void WriteBeyondAFileSizeLimit(const std::string& path) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  platform::ReportWriter w;
  if (!w.Create(path, 12)) std::exit(0);
  for (int i = 0; i < 100; ++i) w.Line(std::string(99, 'x'));
  w.Flush();
  std::exit(0);
}

TEST_F(ReportWriterDeathTest, ABlockThatFailsIsFatalBeforeTheEnd) {
  const fs::path p = dir_ / "B.TXT";
  { std::ofstream(p) << "older report\n"; }
  EXPECT_EXIT(WriteBeyondAFileSizeLimit(p.string()), ::testing::ExitedWithCode(2),
              "write error.*unit 12, file .*/B.TXT");
  EXPECT_EQ(ReadFile(p), "older report\n");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"B.TXT"});
}

}  // namespace
