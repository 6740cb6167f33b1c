// The run-time's fatal error: one message on standard error that names the error, the channel
// (for input/output, when there is one) and the file, then a non-zero exit.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kFatalExitStatus = 2;

[[noreturn]] void FatalError(std::string_view error, std::string_view file = {}, int channel = -1);

// After a write to standard output or its flush: when `out` has failed, the run ends as the
// run-time's write error on standard output (status 2), named by `err` (errno of the failed
// write; 0: unknown). A stream in good state returns at once.
void CheckStandardOutput(const std::ostream& out, int err);

// What FatalError does instead of writing its message and exiting, when set (nullptr: the
// default). A fuzzing harness sets one that throws, to go on with its next input in the same
// process; the handler must not return (FatalError exits if it does).
using FatalErrorHandler = void (*)(const std::string& text);
void SetFatalErrorHandler(FatalErrorHandler handler);

// The text FatalError writes, without the program-name prefix (for tests).
std::string FatalErrorText(std::string_view error, std::string_view file, int channel);

}  // namespace platform
