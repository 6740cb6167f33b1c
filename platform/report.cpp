#include "platform/report.h"

#include <cerrno>
#include <cstring>

#include "platform/fatal.h"

namespace platform {

bool ReportWriter::Create(const std::string& path, int channel) {
  channel_ = channel;
  wrote_ = false;
  path_ = path;
  // One write per megabyte instead of one per line.
  if (!file_.Create(path, std::size_t{1} << 20)) {
    errno = file_.error();
    return false;
  }
  return true;
}

void ReportWriter::WriteFailed() {
  const int err = file_.error();
  file_.Abandon();
  FatalError(std::string("write error: ") + std::strerror(err), path_, channel_);
}

void ReportWriter::Line(std::string_view text) {
  if (!file_.is_open()) return;
  bool ok = file_.Write(text) && file_.Write("\n");
  // The first line goes out at once: a file that takes no writes ends the run before its work.
  if (ok && !wrote_) ok = file_.Flush();
  if (!ok) WriteFailed();
  wrote_ = true;
}

void ReportWriter::Flush() {
  if (file_.is_open() && !file_.Flush()) WriteFailed();
}

bool ReportWriter::WouldReplace(const std::string& other) const { return IsSameFile(path_, other); }

bool ReportWriter::Commit(const std::string& keep) {
  if (!file_.is_open()) return true;  // nothing to commit
  if (!keep.empty() && WouldReplace(keep)) {
    file_.Abandon();
    return false;
  }
  if (!file_.Commit()) WriteFailed();
  return true;
}

}  // namespace platform
