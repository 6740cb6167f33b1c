// An advisory lock on a folder, for the few file operations of a run that must not interleave with
// those of another run on the same files: reading a file that is then replaced by a new one that
// holds it, and renaming two files that belong together. The lock is taken on the folder itself
// (flock), which no rename inside it replaces and which adds no file name; every run that takes it
// waits while another holds it. Hold it only around file operations, never across a computation
// or a wait for input.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace platform {

class FolderLock {
 public:
  // Takes the exclusive lock of the folder that holds `path` (the part before its last '/', or
  // the current folder), waiting while another process holds it. A folder that cannot be opened
  // or locked (no read permission, a file system without locks) leaves the object unlocked: the
  // operations then run as they would without it.
  explicit FolderLock(const std::string& path);
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// The file that a name stands for at one moment, to tell whether another run replaced it meanwhile
// (the writer replaces a file by a new one, never rewrites it in place). While the file stays open
// somewhere its inode is not reused, so a new file at the name is another identity.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime {};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
// The identity of the file at `path` (following links); a missing file has the default identity.
FileIdentity IdentityOf(const std::string& path);

// A pause point among the file operations of a run, for tests: runs the hook that
// SetPausePointHook set (none by default); `point` names the place. A test makes another run meet
// this one there, or ends the run there.
using PausePointHook = void (*)(std::string_view point);
void SetPausePointHook(PausePointHook hook);
void PausePoint(std::string_view point);

}  // namespace platform
