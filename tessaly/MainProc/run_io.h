// MAIN's side of the report and window: the report file that WriteLine writes to.
#pragma once

#include <string>
#include <string_view>

#include "platform/report.h"
#include "platform/terminal.h"

namespace MAINPROC {

// Unit numbers that the run-time's fatal errors name.
inline constexpr int kWindowUnit = 5;
inline constexpr int kTableUnit = 10;
inline constexpr int kReportUnit = 11;
inline constexpr int kPrintParUnit = 12;

// The exit status of a run that refuses its table or the answer at the prompt, or finds no
// table (0: the report was completed; a fatal error ends with platform::kFatalExitStatus).
inline constexpr int kRefusedStatus = 1;

// The report of the run (closed until MAIN creates it; renamed onto its name by END_OF_RUN and
// removed at every other end).
platform::ReportWriter& Report();

// A refusal: an empty line and the reason after one blank, in the window only, then the end of
// the run with kRefusedStatus.
[[noreturn]] void Refuse(std::string_view reason);
// The refusal of a report whose name is a data table (by name, or the same file).
[[noreturn]] void RefuseReportOverTable();
// The window of the run; answers are read from it.
platform::Terminal& WindowOfRun();
// True while an OutputCapture is alive.
bool Capturing();

}  // namespace MAINPROC
