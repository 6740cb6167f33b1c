#include "platform/terminal.h"

#include <iostream>
#include <istream>
#include <ostream>

#include "platform/fatal.h"

namespace platform {

Terminal::Terminal() : out_(&std::cout), in_(&std::cin) {}

Terminal::Terminal(std::ostream& out, std::istream& in) : out_(&out), in_(&in) {}

void Terminal::Line(std::string_view text) {
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->put('\n');
  out_->flush();
}

void Terminal::Prompt(std::string_view text) {
  out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  out_->flush();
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
