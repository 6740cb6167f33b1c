/*
 * Ends a run on a fatal error: FatalErrorText builds the message, an installed handler gets it
 * first, and if that handler returns, pending standard output is flushed, the message goes to
 * standard error and the process exits with kFatalExitStatus.
 */
#include "platform/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace platform {

namespace {
FatalErrorHandler fatal_error_handler = nullptr;
}  // namespace

void SetFatalErrorHandler(FatalErrorHandler handler) { fatal_error_handler = handler; }

std::string FatalErrorText(std::string_view error, std::string_view file, int channel) {
  std::string text = "fatal error: ";
  text += error;
  // Any negative channel adds nothing, while channel 10 adds ", unit 10".
  if (channel >= 0) text += ", unit " + std::to_string(channel);
  if (!file.empty()) {
    text += ", file ";
    text += file;
  }
  return text;
}

void FatalError(std::string_view error, std::string_view file, int channel) {
  if (fatal_error_handler) fatal_error_handler(FatalErrorText(error, file, channel));
  // Flushed first so that output already written comes before the message.
  std::cout.flush();
  std::fflush(stdout);
  std::cerr << program_invocation_short_name << ": " << FatalErrorText(error, file, channel) << std::endl;
  std::exit(kFatalExitStatus);
}

void CheckStandardOutput(const std::ostream& out, int err) {
  if (out) return;
  FatalError(err != 0 ? std::string("write error: ") + std::strerror(err) : std::string("write error"),
             "standard output");
}

}  // namespace platform
