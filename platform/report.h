// A plain-text report file, written through a large buffer that reaches the file in blocks and
// whenever Flush is called: the owner flushes before another program (the text editor) opens the
// file while this one still holds it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class ReportWriter {
 public:
  ReportWriter() = default;
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Creates the file anew (an older file of that name is replaced). False when it cannot be
  // created; the writer then stays closed.
  // `channel` is the unit number that a write error names (-1: none).
  bool Create(const std::string& path, int channel = -1);
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // One line: the text and a line end (the first line is flushed at once). A write error is the run-time's fatal error (message
  // naming the error and the file, exit with a non-zero status).
  void Line(std::string_view text);
  // Every line written so far reaches the file; a write error is fatal, as in Line.
  void Flush();

  // Flushes (a write error is fatal) and closes the file.
  void Close();

 private:
  [[noreturn]] void WriteFailed();

  std::FILE* file_ = nullptr;
  std::string path_;
  int channel_ = -1;
  bool wrote_ = false;
};

}  // namespace platform
