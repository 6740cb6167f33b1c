// MAIN's side of the report and window: the report file that WriteLine writes to.
#pragma once

#include <string>

#include "platform/report.h"
#include "platform/terminal.h"

namespace MAINPROC {

// Unit numbers that the run-time's fatal errors name.
inline constexpr int kWindowUnit = 5;
inline constexpr int kTableUnit = 10;
inline constexpr int kReportUnit = 11;
inline constexpr int kPrintParUnit = 12;

// The report of the run (closed until MAIN creates it).
platform::ReportWriter& Report();
// The window of the run; answers are read from it.
platform::Terminal& WindowOfRun();
// True while an OutputCapture is alive.
bool Capturing();

}  // namespace MAINPROC
