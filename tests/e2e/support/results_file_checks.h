// How a program treats the files it writes, checked the same way for every program: one row of
// `ResultsRow` per program, and one check per case:
//   (a) a symbolic link at the results name, to the data file or to a file outside the folder: the
//       link is replaced by the complete results file (the same as a run without the link writes),
//       and the file it pointed to is unchanged;
//   (b) an earlier results file in place: a bad token in the data (status 2), refused data
//       (status 1) and the end of input at the last prompt (status 1) leave the folder exactly as it
//       was (no temporary file either), except the files of `emptied`, which a run empties once it
//       has opened its data file (a name missing at the prompt touches nothing); and no line says
//       that results were saved;
//   (c) a FIFO as the data file: refused within a second, nothing written;
//   (d) SIGTERM during a long computation (or at a wait for an answer after the results file was
//       started): the folder exactly as it was;
//   (e) every terminating signal at such a wait: the folder exactly as it was;
//       in (d) and (e) the files of `emptied` are empty when the run had opened its data file;
//   (f) an earlier results file of mode 0600 is replaced by one of mode 0600; one of mode 0444 (the
//       folder writable) is refused ("cannot create file: Permission denied", status 2) and kept;
//   (g) a data-set name whose results name is too long for the folder is refused where the results
//       file is created, before anything is computed;
//   (h) standard output on a full device or a closed pipe: a write error (status 2), or SIGPIPE;
//       the results file is the earlier one (the files of `emptied` empty) or, where the run
//       completed it before, the new one.
//   (i) the results name a second name of the data file (a hard link): refused in one console
//       line and the program's usual end (`closing`, status 1), the folder exactly as it was.
// A test file instantiates the checks with its own rows (see results_files_e2e_test.cpp).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/support/program_run.h"

namespace e2e {

// The arguments and standard input of one run.
struct Invocation {
  std::vector<std::string> args;
  std::string input;
};

struct ResultsRow {
  std::string label;
  std::string exe;
  std::string data;     // the file the program reads, in the run's folder
  std::string results;  // the results file it writes there
  Invocation run;       // a run to its complete result (also the run on bad and refused data)
  Invocation eof;       // a run whose input ends at its last prompt
  std::string good, bad, refused;  // data: a complete result, a bad token, data that are refused
  bool refusal_replaces = false;   // the refusal is written to the file and taken to its end
  std::string slow;                // data that keep the program computing for seconds ("": none)
  Invocation slow_run;
  // A run that waits for an answer after it has started its results file: its data, its input up
  // to that wait (kept open, so that the run waits there) and the text it writes last before it
  // waits ("" : no such wait).
  std::string waiting;
  Invocation waiting_run;
  std::string waiting_prompt;
  // What the run shows before it creates its results file (its prompts; "" for a name given on
  // the command line).
  std::string screen_before_create;
  std::map<std::string, std::string> setup;  // further files of the folder: name -> contents
  std::vector<std::string> emptied;          // files of `setup` that a run empties at its start
  std::string closing;                       // what the console shows at the end of a refused run
  std::vector<EnvChange> env;                // for every run, after LC_ALL=C
};

inline void PrintTo(const ResultsRow& r, std::ostream* os) { *os << r.label; }

// A folder's files by name (hidden ones included), with their contents; a link shows as
// "-> target".
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (fs::is_symlink(e.symlink_status())) s[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(e.symlink_status())) s[name] = ReadFile(e.path());
    else if (fs::is_directory(e.symlink_status())) s[name] = "<folder>";
    else s[name] = "<other>";
  }
  return s;
}

// Dates and times of the C locale (mm/dd/yy hh:mm:ss) masked.
inline std::string MaskDates(const std::string& text) {
  static const std::regex date(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, date, "<DATE>");
}

// What a program says of a results file that is in place (the max acc. t2 programs).
inline constexpr const char kSavedIn[] = "The results are saved in";

class ResultsFileCase : public ::testing::TestWithParam<ResultsRow> {
 protected:
  // A fresh folder with the row's further files and `data` as its data file.
  void Prepare(const std::string& data) {
    for (const auto& [name, text] : GetParam().setup) WriteFile(Dir() / name, text);
    WriteFile(Dir() / GetParam().data, data);
  }
  // The further files as the row sets them up (again).
  void RestoreSetup() {
    for (const auto& [name, text] : GetParam().setup) WriteFile(Dir() / name, text);
  }
  // A folder as `before` is expected after a run that opened its data file without a result.
  Snapshot Emptied(Snapshot before) const {
    for (const std::string& name : GetParam().emptied) before[name] = "";
    return before;
  }
  fs::path Dir() const { return dir_->path(); }
  void NewFolder() {
    dir_.reset();
    dir_.emplace("results_files_e2e");
  }
  std::vector<EnvChange> Env() const {
    std::vector<EnvChange> env{{"LC_ALL", std::string("C")}};
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    return env;
  }
  ProgramResult Run(const Invocation& how, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    fs::create_directories(Scratch());
    return FinishProgram(StartProgram(GetParam().exe, how.args, Dir(), how.input, Env(), Scratch()), limit);
  }
  // The standard streams pass through a folder of their own, so that the run's folder holds only
  // what the program leaves there.
  fs::path Scratch() const { return scratch_.path(); }

  // (a) with the results name linked to `target`, which holds `target_text` unless it is the data
  // file.
  void LinkCase(const fs::path& target, const std::string& target_text) {
    const ResultsRow& row = GetParam();
    const bool to_data = target == Dir() / row.data;
    // The reference: the same folder with a plain copy of the target at the results name.
    Prepare(row.good);
    if (!to_data) WriteFile(target, target_text);
    WriteFile(Dir() / row.results, ReadFile(target));
    const ProgramResult plain = Run(row.run);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    const std::string want = MaskDates(ReadFile(Dir() / row.results));
    ASSERT_FALSE(want.empty());

    NewFolder();
    Prepare(row.good);
    const fs::path now_target = to_data ? Dir() / row.data : target;
    if (!to_data) WriteFile(now_target, target_text);
    const std::string before = ReadFile(now_target);
    fs::remove(Dir() / row.results);
    fs::create_symlink(now_target, Dir() / row.results);
    const ProgramResult r = Run(row.run);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Dir() / row.results))) << "the link is still there";
    EXPECT_EQ(ReadFile(now_target), before) << now_target << " was changed";
    EXPECT_EQ(MaskDates(ReadFile(Dir() / row.results)), want);
  }

  // (a)
  void CheckLinksReplaced() {
    {
      SCOPED_TRACE("a link to the data file");
      NewFolder();
      LinkCase(Dir() / GetParam().data, "");
    }
    {
      SCOPED_TRACE("a link to a file outside the folder");
      NewFolder();
      LinkCase(outside_.path() / "kept.csv", "a file elsewhere\r\n");
    }
  }

  // (b)
  void CheckEndingsWithoutResult() {
    const ResultsRow& row = GetParam();
    NewFolder();
    Prepare(row.bad);
    WriteFile(Dir() / row.results, "an earlier result\r\n");
    Snapshot before = TakeSnapshot(Dir());
    {
      SCOPED_TRACE("a bad token");
      const ProgramResult r = Run(row.run);
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_EQ(TakeSnapshot(Dir()), Emptied(before));
      EXPECT_EQ(r.out.find(kSavedIn), std::string::npos) << r.out;
    }
    {
      SCOPED_TRACE("refused data");
      RestoreSetup();
      WriteFile(Dir() / row.data, row.refused);
      before = TakeSnapshot(Dir());
      const ProgramResult r = Run(row.run);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      if (row.refusal_replaces) {
        // The refusal is the file's contents, to its end lines: nothing else changes.
        Snapshot after = TakeSnapshot(Dir());
        EXPECT_NE(after[row.results], before[row.results]);
        EXPECT_NE(after[row.results].find("Error :"), std::string::npos) << after[row.results];
        after[row.results] = before[row.results];
        EXPECT_EQ(after, before);
        WriteFile(Dir() / row.results, "an earlier result\r\n");
        before = TakeSnapshot(Dir());
      } else {
        EXPECT_EQ(TakeSnapshot(Dir()), Emptied(before));
        EXPECT_EQ(r.out.find(kSavedIn), std::string::npos) << r.out;
      }
    }
    {
      SCOPED_TRACE("the end of input at the last prompt");
      RestoreSetup();
      WriteFile(Dir() / row.data, row.good);
      before = TakeSnapshot(Dir());
      const ProgramResult r = Run(row.eof);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(TakeSnapshot(Dir()), before);
      EXPECT_EQ(r.out.find(kSavedIn), std::string::npos) << r.out;
    }
  }

  // (c)
  void CheckFifoRefused() {
    const ResultsRow& row = GetParam();
    NewFolder();
    Prepare("");
    fs::remove(Dir() / row.data);
    ASSERT_EQ(::mkfifo((Dir() / row.data).c_str(), 0600), 0);
    const Snapshot before = TakeSnapshot(Dir());
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = Run(row.run, std::chrono::milliseconds(5000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1)) << "status " << r.status;
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << r.out << r.err;
    EXPECT_EQ(TakeSnapshot(Dir()), before);
  }

  // (d) during the long computation, or at the wait when the row has no long computation
  void CheckTerminatedRun() {
    const ResultsRow& row = GetParam();
    if (row.slow.empty()) {
      ASSERT_FALSE(row.waiting.empty()) << "no long computation in this row";
      CheckSignalAtTheWait(SIGTERM);
      return;
    }
    NewFolder();
    Prepare(row.slow);
    WriteFile(Dir() / row.results, "an earlier result\r\n");
    const Snapshot before = TakeSnapshot(Dir());
    fs::create_directories(Scratch());
    const StartedProgram p = StartProgram(row.exe, row.slow_run.args, Dir(), row.slow_run.input, Env(), Scratch());
    // The computation runs once a new (temporary) file is in the folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TakeSnapshot(Dir()).size() == before.size() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
    const ProgramResult r = FinishProgram(p, std::chrono::milliseconds(10000));
    EXPECT_EQ(r.status, 128 + SIGTERM) << "the run ended before the signal: " << r.out << r.err;
    EXPECT_EQ(TakeSnapshot(Dir()), Emptied(before));
  }

  // (i)
  void CheckResultsNameThatIsTheDataFile() {
    const ResultsRow& row = GetParam();
    NewFolder();
    Prepare(row.good);
    fs::remove(Dir() / row.results);
    fs::create_hard_link(Dir() / row.data, Dir() / row.results);
    const Snapshot before = TakeSnapshot(Dir());
    const ProgramResult r = Run(row.run);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("Error : the results file \"" + row.results + "\" is the data file.\n" + row.closing))
        << r.out;
    EXPECT_EQ(TakeSnapshot(Dir()), before);
  }

  // (e) `sig` meets the run while it waits for an answer with its results file started: the run
  // cannot end before the signal, whatever the machine's load.
  void CheckSignalAtTheWait(int sig) {
    const ResultsRow& row = GetParam();
    SCOPED_TRACE("signal " + std::to_string(sig));
    NewFolder();
    Prepare(row.waiting);
    WriteFile(Dir() / row.results, "an earlier result\r\n");
    const Snapshot before = TakeSnapshot(Dir());
    fs::create_directories(Scratch());
    StartOptions waits;
    waits.input_stays_open = true;
    const StartedProgram p =
        StartProgram(row.exe, row.waiting_run.args, Dir(), row.waiting_run.input, Env(), Scratch(), waits);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(p.out_path).find(row.waiting_prompt) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(TakeSnapshot(Dir()).size(), before.size()) << "no temporary file at the wait";
    ASSERT_EQ(::kill(p.pid, sig), 0);
    const ProgramResult r = FinishProgram(p, std::chrono::milliseconds(10000));
    EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
    EXPECT_NE(r.out.find(row.waiting_prompt), std::string::npos) << r.out;
    EXPECT_EQ(TakeSnapshot(Dir()), Emptied(before));
  }

  // (e)
  void CheckSignalsAtTheWait() {
    for (int sig : kTerminatingSignals) CheckSignalAtTheWait(sig);
  }

  // A folder whose files everyone may read and write, for a run as another user.
  void OpenFolder() {
    fs::permissions(Dir(), fs::perms::all);
    for (const auto& e : fs::directory_iterator(Dir()))
      if (fs::is_regular_file(e.symlink_status()))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
  }

  // (f)
  void CheckModesKept() {
    const ResultsRow& row = GetParam();
    {
      SCOPED_TRACE("an earlier file of mode 0600");
      NewFolder();
      Prepare(row.good);
      WriteFile(Dir() / row.results, "an earlier result\r\n");
      fs::permissions(Dir() / row.results, fs::perms::owner_read | fs::perms::owner_write);
      const ProgramResult r = Run(row.run);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(ReadFile(Dir() / row.results), "an earlier result\r\n");
      EXPECT_EQ(fs::status(Dir() / row.results).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    {
      SCOPED_TRACE("an earlier file of mode 0444");
      NewFolder();
      Prepare(row.good);
      WriteFile(Dir() / row.results, "an earlier result\r\n");
      OpenFolder();
      fs::permissions(Dir() / row.results, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      const Snapshot before = TakeSnapshot(Dir());
      fs::create_directories(Scratch());
      StartOptions as_user;
      as_user.as_a_user = true;
      const ProgramResult r = FinishProgram(StartProgram(row.exe, row.run.args, Dir(), row.run.input, Env(), Scratch(), as_user));
      EXPECT_EQ(r.status, 2) << r.out << r.err;
      EXPECT_NE(r.err.find("cannot create file: Permission denied"), std::string::npos) << r.err;
      EXPECT_EQ(TakeSnapshot(Dir()), before);
    }
  }

  // (g) The results name one character (or more) beyond the folder's limit, the data-set name
  // within it (250 characters where the suffix allows): refused where the results file is
  // created, so that the screen shows only what comes before.
  void CheckLongNameRefused() {
    const ResultsRow& row = GetParam();
    NewFolder();
    const std::string suffix = row.results.substr(row.data.size());
    const long name_max = ::pathconf(Dir().c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, static_cast<long>(suffix.size()));
    const std::size_t length =
        std::max<std::size_t>(250, static_cast<std::size_t>(name_max) + 1 - suffix.size());
    const std::string name = std::string(length - 4, 'd') + ".txt";
    Invocation how = row.run;
    for (std::size_t at = how.input.find(row.data); at != std::string::npos; at = how.input.find(row.data, at + name.size()))
      how.input.replace(at, row.data.size(), name);
    for (std::string& a : how.args)
      if (a == row.data) a = name;
    WriteFile(Dir() / name, row.good);
    const Snapshot before = TakeSnapshot(Dir());
    const ProgramResult r = Run(how);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot create file: File name too long, file " + name + suffix), std::string::npos) << r.err;
    EXPECT_EQ(r.out, row.screen_before_create);
    EXPECT_EQ(TakeSnapshot(Dir()), before);
  }

  // (h) Standard output on a full device, and a pipe that has no reader: the default action of
  // SIGPIPE ends the run, or, with SIGPIPE ignored, the write error does (status 2).
  void CheckFullScreen() {
    const ResultsRow& row = GetParam();
    const auto masked = [](Snapshot s) {
      for (auto& [name, text] : s) text = MaskDates(text);
      return s;
    };
    const auto prepare = [&] {
      NewFolder();
      Prepare(row.good);
      WriteFile(Dir() / row.results, "an earlier result\r\n");
    };
    prepare();
    const Snapshot before = masked(TakeSnapshot(Dir()));
    const ProgramResult plain = Run(row.run);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    const Snapshot complete = masked(TakeSnapshot(Dir()));

    StartOptions full, closed, closed_ignored;
    full.output_to = "/dev/full";
    closed.output_to_pipe = closed.output_pipe_closed = true;
    closed_ignored = closed;
    closed_ignored.sigpipe_ignored = true;
    const struct {
      const char* what;
      StartOptions how;
      int status;
      const char* error;  // in the message on standard error ("": none)
    } screens[] = {
        {"/dev/full", full, 2, "write error: No space left on device, file standard output"},
        {"a closed pipe", closed, 128 + SIGPIPE, ""},
        {"a closed pipe, SIGPIPE ignored", closed_ignored, 2, "write error: Broken pipe, file standard output"},
    };
    for (const auto& screen : screens) {
      SCOPED_TRACE(screen.what);
      prepare();
      fs::create_directories(Scratch());
      const ProgramResult r =
          FinishProgram(StartProgram(row.exe, row.run.args, Dir(), row.run.input, Env(), Scratch(), screen.how));
      EXPECT_EQ(r.status, screen.status) << r.err;
      if (*screen.error != '\0') {
        EXPECT_NE(r.err.find(screen.error), std::string::npos) << r.err;
      }
      // The folder as it was (the files of `emptied` empty when the error came after the data
      // file was opened), or, where the files were complete before the error, as a run to the end
      // leaves it.
      const Snapshot after = masked(TakeSnapshot(Dir()));
      EXPECT_TRUE(after == before || after == Emptied(before) || after == complete) << r.err;
    }
  }

  std::optional<TempDir> dir_;
  TempDir scratch_{"results_files_e2e_io"};
  TempDir outside_{"results_files_e2e_outside"};
};

}  // namespace e2e
