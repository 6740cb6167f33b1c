#include "platform/report.h"

#include <cerrno>
#include <cstring>

#include "platform/fatal.h"

namespace platform {

// At the end of the process (also after a fatal error elsewhere) the buffered lines still reach
// the file; an error at that point can no longer be reported.
ReportWriter::~ReportWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ReportWriter::Create(const std::string& path, int channel) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  channel_ = channel;
  wrote_ = false;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // One write per megabyte instead of one per line.
  std::setvbuf(file_, nullptr, _IOFBF, std::size_t{1} << 20);
  path_ = path;
  return true;
}

void ReportWriter::WriteFailed() {
  const int err = errno;
  FatalError(std::string("write error: ") + std::strerror(err), path_, channel_);
}

void ReportWriter::Line(std::string_view text) {
  if (file_ == nullptr) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  ok = ok && std::fputc('\n', file_) != EOF;
  // The first line goes out at once: a file that takes no writes ends the run before its work.
  if (ok && !wrote_) ok = std::fflush(file_) == 0;
  if (!ok) WriteFailed();
  wrote_ = true;
}

void ReportWriter::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) WriteFailed();
}

void ReportWriter::Close() {
  if (file_ == nullptr) return;
  Flush();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) WriteFailed();
}

}  // namespace platform
