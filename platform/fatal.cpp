#include "platform/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace platform {

std::string FatalErrorText(std::string_view error, std::string_view file, int channel) {
  std::string text = "fatal error: ";
  text += error;
  if (channel >= 0) text += ", unit " + std::to_string(channel);
  if (!file.empty()) {
    text += ", file ";
    text += file;
  }
  return text;
}

void FatalError(std::string_view error, std::string_view file, int channel) {
  std::cout.flush();
  std::fflush(stdout);
  std::cerr << program_invocation_short_name << ": " << FatalErrorText(error, file, channel) << std::endl;
  std::exit(kFatalExitStatus);
}

}  // namespace platform
