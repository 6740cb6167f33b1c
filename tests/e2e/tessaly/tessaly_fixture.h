// What the end-to-end runs of tessaly share: a temporary folder with DAT/, scripted answers on
// standard input, a fake editor that records its arguments and copies the report it is given,
// and a small table whose report is known in closed form.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/program_run.h"

namespace tessaly_e2e {

namespace fs = std::filesystem;

using e2e::ReadFile;
using e2e::WriteFile;

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  std::string l;
  while (std::getline(s, l)) lines.push_back(l);
  return lines;
}

// Lines of singular vectors and coordinates carry a sign of the decomposition's choosing.
inline std::string Unsigned(std::string s) {
  for (char& c : s)
    if (c == '-') c = ' ';
  return s;
}

using Result = e2e::ProgramResult;

class Tessaly : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tessaly_e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = fs::canonical(tmpl);
    work_ = root_ / "run";
    fs::create_directories(work_);
    editor_ = root_ / "fake-editor";
    WriteFile(editor_,
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "echo \"$# $1\" >> \"$d/editor.log\"\n"
              "cp \"$1\" \"$d/editor-copy.txt\"\n");
    fs::permissions(editor_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Dat(const std::string& name) const { return work_ / "DAT" / name; }
  void Table(const std::string& name, const std::string& text) { WriteFile(Dat(name), text); }
  void PrintPar(const std::string& text = "1\n1\n1\n1\n1\n") { WriteFile(Dat("PRINT.PAR"), text); }

  // Starts tessaly in the work folder. `editor`: the value of TESSALY_EDITOR (nullopt: unset).
  e2e::StartedProgram Start(const std::string& answers,
                            std::optional<std::string> editor = std::string(),
                            std::optional<std::string> visual = std::nullopt,
                            const e2e::StartOptions& options = {}) {
    return e2e::StartProgram(TESSALY_EXE, {}, work_, answers,
                             {{"VISUAL", visual}, {"EDITOR", std::nullopt}, {"TESSALY_EDITOR", editor}},
                             root_, options);
  }
  // Runs tessaly in the work folder and waits for it.
  Result Run(const std::string& answers, std::optional<std::string> editor = std::string(),
             std::optional<std::string> visual = std::nullopt) {
    return e2e::FinishProgram(Start(answers, editor, visual));
  }

  // The names in DAT/, in order.
  std::vector<std::string> DatNames() const {
    std::vector<std::string> names;
    if (!fs::exists(work_ / "DAT")) return names;
    for (const auto& e : fs::directory_iterator(work_ / "DAT")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> Reports() const {
    std::vector<std::string> names;
    if (!fs::exists(work_ / "DAT")) return names;
    for (const auto& e : fs::directory_iterator(work_ / "DAT")) {
      const std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".TXT") names.push_back(n);
    }
    return names;
  }
  std::string EditorLog() const {
    return fs::exists(root_ / "editor.log") ? ReadFile(root_ / "editor.log") : std::string();
  }

  fs::path root_, work_, editor_;
};

const char kPrompt[] = " ENTER DATA No. > ";
const char kClosing[] = " ### End of row-wise multiple comparisons for a two-way contingency table ###";

inline std::string ListOf(const std::vector<std::string>& names) {
  std::string s = " DATA List:\n\n";
  for (std::size_t i = 0; i < names.size(); ++i) s += " " + std::to_string(i + 1) + ".  " + names[i] + "\n";
  return s + "\n" + kPrompt;
}

// A 2 x 3 table whose report is known in closed form: column totals 1, 1, 2; one root 2 =
// Pearson's X^2; p = exp(-1) (chi-squared tail, 2 df) > 0.05: independence is not rejected.
const char kSmallTable[] = "2 3 0 0 0.05\n1 0 1\n0 1 1\n";
// Its report with every switch on but the third (no W matrices); vector and coordinate lines
// are compared without their signs.
const std::vector<std::string> kSmallReport = {
    " ### Row-wise multiple comparisons for a two-way contingency table ###",
    "",
#include "tessaly/MainProc/testdata/small_report_lines.inc"
    kClosing,
};

inline void ExpectSmallReport(const std::string& report) {
  const std::vector<std::string> got = Lines(report);
  ASSERT_EQ(got.size(), kSmallReport.size()) << report;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool sign_free = (i >= 28 && i <= 29) || (i >= 35 && i <= 36);
    EXPECT_EQ(sign_free ? Unsigned(got[i]) : got[i], kSmallReport[i]) << "line " << i + 1;
  }
  EXPECT_EQ(report.back(), '\n');
}

}  // namespace tessaly_e2e
