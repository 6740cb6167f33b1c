// A plain-text report file. Its lines go into a temporary file beside the report's name, through
// a large buffer that reaches the file in blocks and whenever Flush is called; Commit renames the
// complete report onto its name (a link there is replaced, never followed). A report that is not
// committed (any other end of the run, a fatal error or a terminating signal included) is
// removed, and an earlier report of that name stays as it was.
#pragma once

#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace platform {

class ReportWriter {
 public:
  ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Creates the temporary file beside `path`, so that a folder that takes no file is found
  // before any work. False (errno set) when it cannot be created; the writer then stays closed.
  // `channel` is the unit number that a write error names (-1: none).
  bool Create(const std::string& path, int channel = -1);
  bool is_open() const { return file_.is_open(); }
  // The report's name, and the temporary file's descriptor (-1 when closed).
  const std::string& path() const { return path_; }
  int fd() const { return file_.fd(); }

  // One line: the text and a line end (the first line is flushed at once). A write error is the
  // run-time's fatal error (message naming the error and the report, exit with a non-zero
  // status).
  void Line(std::string_view text);
  // Every line written so far reaches the temporary file; a write error is fatal, as in Line.
  void Flush();

  // True when the report's name is the same file as `other` (device and inode; the name itself,
  // a link being a file of its own, against `other` after its links): committing would replace
  // that file.
  bool WouldReplace(const std::string& other) const;
  // The report takes its name. When `keep` is given and WouldReplace(keep) holds, the report is
  // removed instead and Commit returns false. A write or rename that fails is fatal, as in Line.
  // A writer that is not open has nothing to commit (true).
  bool Commit(const std::string& keep = {});
  // Removes the temporary file; the report's name is untouched.
  void Abandon() { file_.Abandon(); }

 private:
  [[noreturn]] void WriteFailed();

  AtomicFile file_;
  std::string path_;
  int channel_ = -1;
  bool wrote_ = false;
};

}  // namespace platform
