// A file that appears under its final name only when it is complete. It is written into a new
// temporary file in the same folder (created exclusively, so nothing that exists is ever opened),
// and Commit moves it onto the final name: the data reach the disk (fsync), then rename replaces
// whatever the final name was (a symbolic link there is replaced, never followed). Abandon, the
// destructor, the end of the process without Commit (exit) and SIGINT, SIGTERM or SIGHUP remove
// the temporary file, so that an earlier file of the final name stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // abandons an uncommitted file
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;

  // Creates the temporary file beside `final_path` (mode 0666 less the umask, as a new file would
  // have). False, with error() set, when the folder does not take a new file; the object then
  // stays closed. Writes are buffered in blocks of `buffer_size` bytes.
  bool Create(const std::string& final_path, std::size_t buffer_size = std::size_t{1} << 16);
  bool is_open() const { return fd_ >= 0; }
  const std::string& final_path() const { return final_path_; }
  const std::string& temp_path() const { return temp_path_; }
  // The temporary file's descriptor (-1 when closed); what is written to it directly bypasses
  // the buffer.
  int fd() const { return fd_; }

  // Appends bytes; false (error() set) when the buffer cannot be written out.
  bool Write(std::string_view bytes);
  // Every byte written so far reaches the temporary file.
  bool Flush();
  // Flush, fsync, close and rename onto the final name. False (error() set) when any step fails;
  // the temporary file is then removed and the final name is untouched.
  bool Commit();
  // Closes and removes the temporary file; the final name is untouched.
  void Abandon();

  // errno of the last failure (0: none).
  int error() const { return error_; }

 private:
  bool Fail();
  int fd_ = -1;
  int error_ = 0;
  std::string final_path_;
  std::string temp_path_;
  std::string buffer_;
  std::size_t buffer_size_ = 0;
  int slot_ = -1;  // its entry in the registry of temporaries that a signal removes
};

// Writes all `size` bytes of `data` to `fd`, across interrupted and partial writes; false with
// errno set when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);

// True when both names exist and name the same file (device and inode). `a` is taken as it is
// (a symbolic link is itself, lstat); `b` after following links (stat).
bool IsSameFile(const std::string& a, const std::string& b);

// True when `path`, after following links, is a regular file (false: missing, folder, FIFO,
// device, socket).
bool IsRegularFile(const std::string& path);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP that remove the open temporary files and
// then end the process as the signal would have (a signal that is ignored, or that has a handler
// already, keeps it).
// Create calls it.
void InstallTemporaryFileCleanup();

}  // namespace platform
