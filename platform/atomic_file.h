// A file that appears under its final name only when it is complete. It is written into a new
// temporary file in the same folder (created exclusively, so nothing that exists is ever opened),
// and Commit moves it onto the final name: the data reach the disk (fsync), then rename replaces
// whatever the final name was (a symbolic link there is replaced, never followed), then the
// folder's entry reaches the disk. A file that replaces an earlier one is created open to its
// owner alone and then takes the earlier file's permission bits (and its owner and group where
// the process may set them; a group it may not give gets none of the group's permissions).
// Abandon, the destructor, the end of the process without Commit (exit) and the terminating
// signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2)
// remove the temporary file, so that an earlier file of the final name stays as it was. Only
// SIGKILL, another signal that ends the process (SIGPROF, SIGVTALRM, SIGPWR, a real-time signal)
// or a crash can leave a temporary file behind: a hidden name ".<final name>.<six letters or
// digits>" beside the final name.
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
  // have; an earlier file's mode, owner and group when it replaces one). False, with error() set,
  // when the final name could not be created as a file of its own: a name too long for its
  // folder (ENAMETOOLONG: its last part beyond the folder's NAME_MAX, or the whole beyond
  // PATH_MAX), a folder at the name (EISDIR), an earlier file that the process may not write
  // (EACCES: a write-protected file is kept, as an open for writing would refuse it; a symbolic
  // link at the name is not asked), or a folder that does not take a new file. The object then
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
  // Flush, the earlier file's mode (and owner and group) taken, fsync (file_sync), close, rename
  // onto the final name, and the folder synced (folder_sync; a folder that cannot be synced is no
  // failure). False (error() set) when a step up to the rename fails; the temporary file is then
  // removed and the final name is untouched.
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

// The folder of `path`, as a name to open: "." or the path up to its last slash.
std::string FolderOf(const std::string& path);

// True when `path`, after following links, is a regular file (false: missing, folder, FIFO,
// device, socket).
bool IsRegularFile(const std::string& path);

// Installs the handlers of the terminating signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT,
// SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2) that remove the open temporary files and then end
// the process as the signal would have (a signal that is ignored, or that has a handler already,
// keeps it: an ignored SIGPIPE or SIGXFSZ makes the write fail instead, a write error).
// Create calls it.
void InstallTemporaryFileCleanup();

// The calls that bring a committed file to the disk, replaceable (tests): `file_sync` on the
// temporary file's descriptor before the rename (a failure fails the commit), `folder_sync` on a
// descriptor of the final name's folder after it (its result is not asked). Both are ::fsync
// unless replaced; 0 done, else -1 with errno set.
extern int (*file_sync)(int fd);
extern int (*folder_sync)(int fd);

}  // namespace platform
