#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// The first line reaches the file at once, later ones in blocks and at Flush and Close.
TEST_F(PlatformTerminalFiles, ReportLinesReachTheFileByFlushAndCreateReplaces) {
  const fs::path p = dir_ / "A.TXT";
  { std::ofstream(p) << "older report that must go\n"; }
  platform::ReportWriter w;
  ASSERT_TRUE(w.Create(p.string(), 11));
  EXPECT_EQ(ReadFile(p), "");
  w.Line(" ### Banner ###");
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n");  // still open, already in the file
  w.Line("");
  w.Line("two");
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n");  // still in the buffer
  w.Flush();
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n\ntwo\n");
  w.Line("three");
  w.Close();
  EXPECT_EQ(ReadFile(p), " ### Banner ###\n\ntwo\nthree\n");
  EXPECT_FALSE(platform::ReportWriter().Create((dir_ / "no" / "such" / "x.TXT").string()));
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

TEST(ReportWriterDeathTest, AWriteThatFailsIsFatal) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        platform::ReportWriter w;
        if (!w.Create("/dev/full", 11)) std::exit(0);
        w.Line("a line that cannot reach the file");
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "write error.*unit 11, file /dev/full");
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

TEST(ReportWriterDeathTest, ABlockThatFailsIsFatalBeforeTheEnd) {
  const std::string path = ::testing::TempDir() + "report_block_test.txt";
  EXPECT_EXIT(WriteBeyondAFileSizeLimit(path), ::testing::ExitedWithCode(2), "write error.*unit 12, file .*report_block_test.txt");
  // The first line reached the file before the block failed.
  std::ifstream in(path);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  EXPECT_EQ(first, std::string(99, 'x'));
  std::remove(path.c_str());
}

}  // namespace
