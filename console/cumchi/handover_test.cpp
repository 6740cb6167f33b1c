// The pair of files that step A hands to step B (<name>.csv and <name>.tmp) when runs end early or
// overlap. One run is the main block in this process; at a pause point of its locked section
// (platform::SetPausePointHook) the other is started as a program (gorvath or dunmere) and the
// first goes on only when the second has finished or waits for the lock, so that each overlap is
// met the same way every time.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/common/frame.h"
#include "console/cumchi/stepa.h"
#include "console/cumchi/stepb.h"
#include "platform/fatal.h"
#include "platform/file_lock.h"
#include "tests/e2e/support/program_run.h"

namespace {

namespace fs = std::filesystem;

// Two data sets of different results, and one the lattice refuses (successes above trials).
constexpr const char kFirst[] = "10 0 5\n20 1 5\n30 3 5\n40 2 6\n50 4 6\n";
constexpr const char kSecond[] = "1 2 6\n2 1 5\n3 4 6\n4 2 5\n5 5 6\n6 3 7\n";

const stepa::Build kGorvath{stepa::Model::Binomial, stepa::Arithmetic::Extended, 26, false, false};

std::string MaskDates(const std::string& text) {
  static const std::regex date(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, date, "<DATE>");
}

// Whether process `pid` waits for a lock (flock) that another holds: a line "n: -> FLOCK ... pid"
// of /proc/locks.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string me = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("-> FLOCK") != std::string::npos && line.find(me) != std::string::npos) return true;
  return false;
}

// The program that the pause point starts, and what became of it there.
struct Competitor {
  std::string point;  // the pause point at which it starts
  std::string exe;
  std::vector<std::string> args;
  fs::path cwd, scratch;
  e2e::StartedProgram started;
  bool finished_at_the_point = false;  // it ran to its end while the first run was paused
  bool waited_for_the_lock = false;
};
Competitor* competitor = nullptr;

void StartCompetitor(std::string_view point) {
  if (competitor == nullptr || point != competitor->point || competitor->started.pid > 0) return;
  Competitor& c = *competitor;
  c.started = e2e::StartProgram(c.exe, c.args, c.cwd, "\n\n\n", {{"LC_ALL", std::string("C")}}, c.scratch);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(c.started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == c.started.pid) {
      c.finished_at_the_point = true;
      return;
    }
    if (WaitsForALock(c.started.pid)) {
      c.waited_for_the_lock = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the second run neither ended nor waited for the lock";
}

class HandOverPair : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetPausePointHook(StartCompetitor); }
  void TearDown() override {
    platform::SetPausePointHook(nullptr);
    competitor = nullptr;
  }

  std::string Name() const { return (dir_.path() / "d.txt").string(); }
  std::string File(const std::string& suffix) const { return e2e::ReadFile(Name() + suffix); }
  void Data(const std::string& rows) const { e2e::WriteFile(Name(), rows); }

  struct Run {
    int status;
    std::string out;
  };
  Run StepA() const {
    std::istringstream in("\n\n\n\n");
    std::ostringstream out;
    console::Console con(in, out);
    const std::string name = Name();
    const char* argv[] = {"gorvath", name.c_str(), nullptr};
    const int status = stepa::StepAMain(kGorvath, 2, argv, con);
    return {status, out.str()};
  }
  Run StepB() const {
    std::istringstream in("\n");
    std::ostringstream out;
    console::Console con(in, out);
    const std::string name = Name();
    const char* argv[] = {"dunmere", name.c_str(), nullptr};
    const int status = dunmere::StepBPoissonMain(2, argv, con);
    return {status, out.str()};
  }
  // The same runs in a folder of their own: what the results file of step A on `rows` holds, and
  // its hand-over; with `blocks` step-B runs after it.
  struct Pair {
    std::string csv, tmp;
  };
  Pair Reference(const std::string& rows, int blocks) const {
    platform::SetPausePointHook(nullptr);  // the reference runs meet no one
    e2e::TempDir other("handover_reference");
    e2e::WriteFile(other.path() / "d.txt", rows);
    const std::string name = (other.path() / "d.txt").string();
    std::istringstream in("\n\n\n\n\n\n\n\n");
    std::ostringstream out;
    console::Console con(in, out);
    const char* argv[] = {"x", name.c_str(), nullptr};
    EXPECT_EQ(stepa::StepAMain(kGorvath, 2, argv, con), 0);
    for (int i = 0; i < blocks; ++i) EXPECT_EQ(dunmere::StepBPoissonMain(2, argv, con), 0);
    Pair p{MaskDates(e2e::ReadFile(name + ".csv")), e2e::ReadFile(name + ".tmp")};
    // The folder's own name is not the name of the other folder.
    const std::string here = dir_.path().string(), there = other.path().string();
    for (std::size_t at; (at = p.csv.find(there)) != std::string::npos;) p.csv.replace(at, there.size(), here);
    platform::SetPausePointHook(StartCompetitor);
    return p;
  }
  // Starts `exe` with `args` at the pause point `point` of the run in this process.
  void CompeteAt(const std::string& point, const std::string& exe, std::vector<std::string> args) {
    fs::create_directories(scratch_.path());
    competitor_ = Competitor{point, exe, std::move(args), dir_.path(), scratch_.path(), {}, false, false};
    competitor = &competitor_;
  }
  e2e::ProgramResult FinishCompetitor() {
    EXPECT_GT(competitor_.started.pid, 0) << "the pause point was not reached";
    if (competitor_.started.pid <= 0) return {};
    return e2e::FinishProgram(competitor_.started, std::chrono::milliseconds(60000));
  }

  e2e::TempDir dir_{"handover_pair"};
  e2e::TempDir scratch_{"handover_pair_io"};
  Competitor competitor_;
};

// A run that ends between its renames (here a fatal error) leaves the new results file and an
// empty hand-over: step B finds no result of step A and appends nothing.
TEST_F(HandOverPair, AnEndingBetweenTheRenamesLeavesNoHandOver) {
  Data(kFirst);
  ASSERT_EQ(StepA().status, 0);
  ASSERT_EQ(StepB().status, 0);
  Data(kSecond);
  platform::SetPausePointHook([](std::string_view point) {
    if (point == "step A: between the renames") platform::FatalError("injected failure");
  });
  EXPECT_EXIT(StepA(), ::testing::ExitedWithCode(platform::kFatalExitStatus), "injected failure");
  platform::SetPausePointHook(nullptr);
  const Pair second = Reference(kSecond, 0);
  EXPECT_EQ(MaskDates(File(".csv")), second.csv);
  EXPECT_EQ(File(".tmp"), "");
  const Run b = StepB();
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.out, std::string(dunmere::kNoStepAResult) + "\nHit ENTER key !");
  EXPECT_EQ(MaskDates(File(".csv")), second.csv);
}

// Another step-A run on the name, on other data, runs to its end while this one is about to
// rename its pair; this one then ends between its renames: the other run's hand-over must not stay
// beside this run's results file.
TEST_F(HandOverPair, AnEndingBetweenTheRenamesAfterAnotherRunsPair) {
  Data(kFirst);
  CompeteAt("step A: before the renames", GORVATH_BIN, {Name()});
  platform::SetPausePointHook([](std::string_view point) {
    if (point == "step A: before the renames") {
      e2e::WriteFile(competitor->cwd / "d.txt", kSecond);
      StartCompetitor(point);
      if (!competitor->finished_at_the_point) platform::FatalError("the other run did not end");
    }
    if (point == "step A: between the renames") platform::FatalError("injected failure");
  });
  EXPECT_EXIT(StepA(), ::testing::ExitedWithCode(platform::kFatalExitStatus), "injected failure");
  platform::SetPausePointHook(nullptr);
  EXPECT_EQ(MaskDates(File(".csv")), Reference(kFirst, 0).csv);
  EXPECT_EQ(File(".tmp"), "");
  EXPECT_EQ(StepB().status, 1);
}

// Two step-B runs at once: the second waits while the first holds the old contents, and appends
// its block to the first's.
TEST_F(HandOverPair, StepBWithStepBKeepsBothBlocks) {
  Data(kFirst);
  ASSERT_EQ(StepA().status, 0);
  CompeteAt("step B: before the rename", DUNMERE_BIN, {Name()});
  EXPECT_EQ(StepB().status, 0);
  const e2e::ProgramResult other = FinishCompetitor();
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_FALSE(competitor_.finished_at_the_point);
  EXPECT_EQ(MaskDates(File(".csv")), Reference(kFirst, 2).csv);
}

// Step A ends on new data while step B holds the old pair: step B's block goes with the old
// results, which step A's pair then replaces; a later step B evaluates the new pair.
TEST_F(HandOverPair, StepAEndingWhileStepBAppends) {
  Data(kFirst);
  ASSERT_EQ(StepA().status, 0);
  Data(kSecond);
  CompeteAt("step B: before the rename", GORVATH_BIN, {Name()});
  EXPECT_EQ(StepB().status, 0);
  const e2e::ProgramResult other = FinishCompetitor();
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_FALSE(competitor_.finished_at_the_point);
  const Pair second = Reference(kSecond, 0);
  EXPECT_EQ(MaskDates(File(".csv")), second.csv);
  EXPECT_EQ(File(".tmp"), second.tmp);
  EXPECT_EQ(StepB().status, 0);
  EXPECT_EQ(MaskDates(File(".csv")), Reference(kSecond, 1).csv);
}

// Step A runs to its end while step B computes: step B evaluates the new pair, not the hand-over
// it read first.
TEST_F(HandOverPair, StepARunWhileStepBComputes) {
  Data(kFirst);
  ASSERT_EQ(StepA().status, 0);
  Data(kSecond);
  CompeteAt("step B: after the computation", GORVATH_BIN, {Name()});
  EXPECT_EQ(StepB().status, 0);
  const e2e::ProgramResult other = FinishCompetitor();
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_TRUE(competitor_.finished_at_the_point);
  EXPECT_EQ(MaskDates(File(".csv")), Reference(kSecond, 1).csv);
}

// Step B started between step A's renames waits for the second and evaluates the new pair.
TEST_F(HandOverPair, StepBStartedBetweenStepARenames) {
  Data(kFirst);
  ASSERT_EQ(StepA().status, 0);
  Data(kSecond);
  CompeteAt("step A: between the renames", DUNMERE_BIN, {Name()});
  EXPECT_EQ(StepA().status, 0);
  const e2e::ProgramResult other = FinishCompetitor();
  EXPECT_EQ(other.status, 0) << other.out << other.err;
  EXPECT_TRUE(competitor_.waited_for_the_lock);
  EXPECT_EQ(MaskDates(File(".csv")), Reference(kSecond, 1).csv);
}

}  // namespace
