#include "platform/terminal.h"

#include <cerrno>
#include <iostream>
#include <istream>
#include <ostream>

#include <unistd.h>

#include "platform/fatal.h"

namespace platform {

// A person watching a terminal sees each line as it comes; output to a file or a pipe goes out in
// blocks (a prompt, a fatal error, the editor start and the end of the process flush it).
Terminal::Terminal() : out_(&std::cout), in_(&std::cin), flush_each_line_(isatty(STDOUT_FILENO) != 0) {}

Terminal::Terminal(std::ostream& out, std::istream& in) : out_(&out), in_(&in) {}

// Every write and flush is checked: a window that takes no more text (standard output on a full
// device, a closed pipe whose signal is ignored) ends the run as a write error.
void Terminal::Line(std::string_view text) {
  errno = 0;
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->put('\n');
  if (flush_each_line_) out_->flush();
  CheckStandardOutput(*out_, errno);
}

void Terminal::Prompt(std::string_view text) {
  errno = 0;
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->flush();
  CheckStandardOutput(*out_, errno);
}

void Terminal::Flush() {
  errno = 0;
  out_->flush();
  CheckStandardOutput(*out_, errno);
}

std::string Terminal::ReadAnswer() {
  std::string answer;
  if (!std::getline(*in_, answer)) {
    // End of input, or nothing readable: a blank answer.
    in_->clear();
    return std::string();
  }
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

Terminal& Window() {
  static Terminal window;
  return window;
}

}  // namespace platform
