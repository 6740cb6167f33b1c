/*
 * Takes an exclusive flock on the folder of a path and keeps its descriptor until Release or
 * destruction, and any failure leaves it unlocked. Also reads a file's identity from stat and
 * passes pause points to an optional test hook.
 */
#include "platform/file_lock.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

PausePointHook pause_point_hook = nullptr;

}  // namespace

FolderLock::FolderLock(const std::string& path) {
  // An embedded NUL would cut the name short at c_str() and name another folder, so such a path
  // stays unlocked.
  if (path.find('\0') != std::string::npos) return;
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
  // Closing the only descriptor of the open folder releases its lock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
  }
  return id;
}

void SetPausePointHook(PausePointHook hook) { pause_point_hook = hook; }

void PausePoint(std::string_view point) {
  if (pause_point_hook != nullptr) pause_point_hook(point);
}

}  // namespace platform
