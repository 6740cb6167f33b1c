// A plain-text report file whose every line reaches the file as soon as it is written, so that
// another program (the text editor) can open it while this one still holds it.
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

  // One line: the text and a line end, flushed to the file. A write error is the run-time's
  // fatal error (message naming the error and the file, exit with a non-zero status).
  void Line(std::string_view text);

  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int channel_ = -1;
};

}  // namespace platform
