// The program's window on Linux: the terminal. Lines go to standard output (each flushed as it
// is written when standard output is a terminal; in blocks when it is a file or a pipe), a prompt is written without a line end and flushed, and answers are read from
// standard input one line at a time; the end of input reads as a blank answer. A write or flush
// that fails is the run-time's write error on standard output (status 2).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace platform {

class Terminal {
 public:
  // The process's window: standard output and standard input.
  Terminal();
  // A window over other streams (tests).
  Terminal(std::ostream& out, std::istream& in);

  // One line: the text, then the line end; flushed when the window shows lines as they come.
  void Line(std::string_view text);
  // A prompt: the text without a line end; flushed.
  void Prompt(std::string_view text);
  // Every line written so far is shown (the end of the run; the editor's start).
  void Flush();
  // The next answer line without its line end (a trailing carriage return is dropped too);
  // the end of input (or a read failure) gives an empty answer.
  std::string ReadAnswer();

 private:
  std::ostream* out_;
  std::istream* in_;
  bool flush_each_line_ = true;
};

// The window of the running program.
Terminal& Window();

}  // namespace platform
