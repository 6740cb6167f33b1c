// Report lines, the end of a run, and the run-wide storage.
#include <string>
#include <string_view>

#include "platform/editor.h"
#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/run_io.h"
#include "tessaly/MainProc/texts.h"

namespace MAINPROC {

namespace {
// The innermost live OutputCapture; while it is set, every Write* call appends to its strings
// instead of the report and window.
OutputCapture* g_capture = nullptr;
}

platform::ReportWriter& Report() {
  static platform::ReportWriter report;
  return report;
}

platform::Terminal& WindowOfRun() { return platform::Window(); }

bool Capturing() { return g_capture != nullptr; }

// Captures nest: each new one hides the previous one until its destructor restores it. Destroying
// one that is not innermost leaves the pointer unchanged.
OutputCapture::OutputCapture() : previous_(g_capture) { g_capture = this; }
OutputCapture::~OutputCapture() {
  if (g_capture == this) g_capture = previous_;
}

void WriteReportOnly(std::string_view line) {
  if (g_capture != nullptr) {
    g_capture->report.append(line);
    g_capture->report.push_back('\n');
    return;
  }
  Report().Line(line);
}

void WriteWindowOnly(std::string_view line) {
  if (g_capture != nullptr) {
    g_capture->window.append(line);
    g_capture->window.push_back('\n');
    return;
  }
  WindowOfRun().Line(line);
}

void WriteLine(std::string_view line) {
  WriteReportOnly(line);
  WriteWindowOnly(line);
}

// Under capture, no file is renamed or opened. Either way the run ends by throwing RunEnded with
// status 0, which MAIN catches.
void END_OF_RUN() {
  WriteLine(kClosingBanner);
  // The complete report takes its name, then the editor opens it.
  if (g_capture == nullptr) {
    // Commit is given the table's path, and a false result is refused as a report over a table.
    if (!Report().Commit(MY_COMMON.DATA_PATH)) RefuseReportOverTable();
    platform::OpenInEditor(MY_COMMON.REPORT_PATH);
  }
  throw RunEnded{0};
}

void STOP_RUN(int status) { throw RunEnded{status}; }

void Refuse(std::string_view reason) {
  WriteWindowOnly("");
  WriteWindowOnly(" " + std::string(reason));
  STOP_RUN(kRefusedStatus);
}

void RefuseReportOverTable() {
  // REPORT_PATH is DATA_FOLDER plus the report name as MAIN builds it, so this leaves the bare
  // name.
  std::string name = MY_COMMON.REPORT_PATH.substr(MY_COMMON.DATA_FOLDER.size());
  Refuse(std::string(kSorryReportIsTable1) + name + kSorryReportIsTable2);
}

void ResetRunState() {
  MY_COMMON = MyCommon{};
  DAT0 = platform::Matrix<double>();
  NO = platform::Vector<int>();
  MO = platform::Vector<int>();
  NGS = platform::Vector<int>();
  IGS = platform::Matrix<int>();
}

void PassArrays::Allocate(int N, int M) {
  // The count of row pairs is computed in 64 bits; N = 5 gives 10 entries of DISS. MAIN's
  // TableFits keeps this and N * M within int before any pass.
  const long long np = static_cast<long long>(N) * (N - 1) / 2;
  R.assign(N);
  C.assign(M);
  Z.assign(static_cast<int>(static_cast<long long>(N) * M));
  HCC.assign(M - 1, M);
  DISS.assign(static_cast<int>(np));
  IA.assign(N);
  IB.assign(N);
  CRIT.assign(N);
  NN.assign(N);
  DISNN.assign(N);
  NORDER.assign(N);
  HEIGHT.assign(N);
  CRITVAL.assign(N);
}

}  // namespace MAINPROC
