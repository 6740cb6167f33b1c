#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// ------------------------------------------------ registry of the open temporary files
//
// Fixed storage that a signal handler can read without allocating or locking: a slot is taken
// (state 1) and filled before it is published (state 2); the handler and the exit hook remove the
// file of every published slot.

constexpr int kSlots = 64;
constexpr std::size_t kSlotPathBytes = 4096;

struct Slot {
  std::atomic<int> state{0};
  char path[kSlotPathBytes];
};
Slot slots[kSlots];

int TakeSlot(const std::string& path) {
  if (path.size() >= kSlotPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) slots[slot].state.store(0);
}

// Only async-signal-safe calls.
void RemoveRegisteredFiles() {
  for (Slot& s : slots) {
    if (s.state.load() == 2) unlink(s.path);
  }
}

extern "C" void RemoveRegisteredFilesAtExit() { RemoveRegisteredFiles(); }

// Every signal whose default action ends the process and that a user, a shell or a limit sends
// (SIGKILL cannot be caught; SIGSEGV and the like are faults, not endings).
constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                   SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void OnTerminatingSignal(int sig) {
  RemoveRegisteredFiles();
  // End the process as the signal itself does: default action, signal unblocked, raised again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// A name in the folder of `final_path` that no file has yet: ".<base>.<six characters>".
std::string TemporaryName(const std::string& final_path, std::uint64_t salt) {
  const std::size_t slash = final_path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  if (base.size() > 200) base.resize(200);  // the whole name stays within a folder entry's limit
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = kChars[salt % 62];
    salt /= 62;
  }
  return dir + "." + base + "." + suffix;
}

std::uint64_t NextSalt() {
  static std::uint64_t state = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  state += 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^
           static_cast<std::uint64_t>(getpid());
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Why `final_path` cannot become a file of its own (0: nothing against it that can be told before
// the rename): a name too long for its folder, a folder at the name, or an earlier file that the
// process may not write (a symbolic link at the name is replaced, never followed, so its target
// is not asked).
int RefusalOfFinalName(const std::string& final_path) {
  if (final_path.size() >= PATH_MAX) return ENAMETOOLONG;
  const std::size_t slash = final_path.rfind('/');
  const std::size_t base = slash == std::string::npos ? final_path.size() : final_path.size() - slash - 1;
  const long name_max = ::pathconf(FolderOf(final_path).c_str(), _PC_NAME_MAX);
  if (name_max > 0 && base > static_cast<std::size_t>(name_max)) return ENAMETOOLONG;
  struct stat st;
  if (::lstat(final_path.c_str(), &st) != 0) return errno == ENAMETOOLONG ? ENAMETOOLONG : 0;
  if (S_ISLNK(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::faccessat(AT_FDCWD, final_path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// The file open at `fd` takes the owner, group and mode of the earlier regular file at
// `final_path` (none there, or a link: it keeps its own). An owner or group that the process may
// not give (EPERM; EINVAL: an id that its user namespace cannot name) stays the process's own;
// the group alone is then tried. The permissions of the group are the earlier file's group's: a
// file that keeps another group gives that group none. False, errno set, when the mode cannot be
// set.
bool TakeModeOfEarlierFile(int fd, const std::string& final_path) {
  struct stat earlier, own;
  if (::lstat(final_path.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode)) return true;
  if (::fstat(fd, &own) != 0) return false;
  const auto ignorable = [] { return errno == EPERM || errno == EINVAL; };
  if (own.st_uid != earlier.st_uid || own.st_gid != earlier.st_gid) {
    if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
      if (!ignorable()) return false;
      if (own.st_gid != earlier.st_gid && ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0 && !ignorable())
        return false;
    }
    if (::fstat(fd, &own) != 0) return false;
  }
  mode_t mode = earlier.st_mode & 07777;
  if (own.st_gid != earlier.st_gid) mode &= ~(S_ISGID | S_IRWXG);
  // After the owner: a change of owner clears the set-id bits.
  return ::fchmod(fd, mode) == 0;
}

// The folder's entry of the rename reaches the disk too; a folder that cannot be synced (some
// file systems) is no failure of the file.
void SyncFolderOf(const std::string& path) {
  const int dfd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  (void)folder_sync(dfd);
  ::close(dfd);
}

}  // namespace

int (*file_sync)(int fd) = ::fsync;
int (*folder_sync)(int fd) = ::fsync;

void InstallTemporaryFileCleanup() {
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(RemoveRegisteredFilesAtExit);
  }
  for (int sig : kCleanupSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    // A signal that is ignored stays ignored, and a handler of the process's own stays in place
    // (this one included: it is installed once).
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&sa.sa_mask, other);
    sigaction(sig, &sa, nullptr);
  }
}

// ------------------------------------------------ AtomicFile

AtomicFile::~AtomicFile() { Abandon(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      final_path_(std::move(other.final_path_)),
      temp_path_(std::move(other.temp_path_)),
      buffer_(std::move(other.buffer_)),
      buffer_size_(other.buffer_size_),
      slot_(std::exchange(other.slot_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    final_path_ = std::move(other.final_path_);
    temp_path_ = std::move(other.temp_path_);
    buffer_ = std::move(other.buffer_);
    buffer_size_ = other.buffer_size_;
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

bool AtomicFile::Create(const std::string& final_path, std::size_t buffer_size) {
  Abandon();
  InstallTemporaryFileCleanup();
  error_ = 0;
  final_path_ = final_path;
  buffer_size_ = buffer_size == 0 ? 1 : buffer_size;
  buffer_.clear();
  if (final_path.empty() || final_path.find('\0') != std::string::npos) {
    error_ = ENOENT;
    return false;
  }
  if (const int refusal = RefusalOfFinalName(final_path); refusal != 0) {
    error_ = refusal;
    return false;
  }
  // A file that replaces an earlier one is created open to its owner alone, and takes the earlier
  // file's owner, group and mode before anything is written into it: a descriptor opened while
  // a wider mode allowed it would go on reading what is written later. A new name gets the usual
  // mode, 0666 less the umask.
  struct stat earlier;
  const mode_t creation_mode =
      ::lstat(final_path.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode) ? S_IRUSR | S_IWUSR : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(final_path, NextSalt());
    // The slot is published before the file exists, so that no signal can leave it behind.
    const int slot = TakeSlot(name);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, creation_mode);
    if (fd >= 0) {
      fd_ = fd;
      slot_ = slot;
      temp_path_ = std::move(name);
      // What is written is no more open to others than the earlier file was.
      if (!TakeModeOfEarlierFile(fd_, final_path_)) {
        const int err = errno;
        Abandon();
        error_ = err;
        return false;
      }
      return true;
    }
    const int err = errno;
    FreeSlot(slot);
    if (err != EEXIST) {
      error_ = err;
      return false;
    }
  }
  error_ = EEXIST;
  return false;
}

bool AtomicFile::Fail() {
  error_ = errno;
  return false;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  buffer_.append(bytes.data(), bytes.size());
  if (buffer_.size() >= buffer_size_) return Flush();
  return true;
}

bool AtomicFile::Flush() {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  if (buffer_.empty()) return true;
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail();
  buffer_.clear();
  return true;
}

bool AtomicFile::Commit() {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  bool ok = Flush();
  // The mode of the file it replaces now (taken at Create too): set before the data reach the disk.
  if (ok && !TakeModeOfEarlierFile(fd_, final_path_)) ok = Fail();
  if (ok && file_sync(fd_) != 0) ok = Fail();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && ok) ok = Fail();
  if (ok && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) ok = Fail();
  if (!ok) {
    const int err = error_;
    ::unlink(temp_path_.c_str());
    error_ = err;
  } else {
    SyncFolderOf(final_path_);
  }
  FreeSlot(std::exchange(slot_, -1));
  temp_path_.clear();
  buffer_.clear();
  return ok;
}

void AtomicFile::Abandon() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(temp_path_.c_str());
  FreeSlot(std::exchange(slot_, -1));
  temp_path_.clear();
  buffer_.clear();
}

// ------------------------------------------------ file checks

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::lstat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool IsRegularFile(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
