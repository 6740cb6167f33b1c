#include "platform/report.h"

#include <cerrno>
#include <cstring>

#include "platform/fatal.h"

namespace platform {

ReportWriter::~ReportWriter() { Close(); }

bool ReportWriter::Create(const std::string& path, int channel) {
  Close();
  channel_ = channel;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  path_ = path;
  return true;
}

void ReportWriter::Line(std::string_view text) {
  if (file_ == nullptr) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  ok = ok && std::fputc('\n', file_) != EOF;
  ok = ok && std::fflush(file_) == 0;
  if (!ok) {
    const int err = errno;
    FatalError(std::string("write error: ") + std::strerror(err), path_, channel_);
  }
}

void ReportWriter::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace platform
