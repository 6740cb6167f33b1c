#include "platform/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

platform::AtomicFile* kept_until_exit = nullptr;  // reachable, so that no leak is reported

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder of its own (a parameterised test's name holds a slash: it becomes a '_').
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("atomic_file_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& n) const { return (dir_ / n).string(); }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Every name in the folder, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, CommitRenamesOntoTheFinalName) {
  const std::string final_name = Path("r.csv");
  Put(final_name, "old contents\n");
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(final_name, 4));  // a small buffer: the writes reach the file early
  EXPECT_EQ(fs::path(f.temp_path()).parent_path(), dir_);
  ASSERT_TRUE(f.Write("line 1\r\n"));
  ASSERT_TRUE(f.Write("line 2\r\n"));
  // Written lines are in the temporary file; the final name still holds the old file.
  EXPECT_EQ(Get(f.temp_path()), "line 1\r\nline 2\r\n");
  EXPECT_EQ(Get(final_name), "old contents\n");
  EXPECT_EQ(Names().size(), 2u);
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Get(final_name), "line 1\r\nline 2\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
  EXPECT_FALSE(f.is_open());
}

TEST_F(AtomicFileTest, ANewFileHasTheUsualMode) {
  const mode_t old = ::umask(022);
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(Path("n.csv")));
  ASSERT_TRUE(f.Commit());
  ::umask(old);
  EXPECT_EQ(fs::status(Path("n.csv")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A file that replaces an earlier one takes its permission bits, from the start (the temporary
// file) to the end; a link at the name is replaced by a file of the usual mode.
TEST_F(AtomicFileTest, AReplacedFileKeepsTheEarlierMode) {
  const mode_t old_umask = ::umask(022);
  Put(Path("private.txt"), "private\n");
  ::chmod(Path("private.txt").c_str(), 0600);
  fs::create_symlink(Path("private.txt"), Path("link.csv"));
  struct Case {
    std::string name;
    mode_t earlier;  // 0: no earlier file (or the link above)
    mode_t want;
  } cases[] = {
      {"a.csv", 0600, 0600}, {"b.csv", 0640, 0640}, {"c.csv", 0604, 0604},
      {"d.csv", 0666, 0666}, {"e.csv", 0, 0644},    {"link.csv", 0, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.earlier != 0) {
      Put(Path(c.name), "earlier\n");
      ASSERT_EQ(::chmod(Path(c.name).c_str(), c.earlier), 0);
    }
    platform::AtomicFile f;
    ASSERT_TRUE(f.Create(Path(c.name)));
    EXPECT_EQ(ModeOf(f.temp_path()), c.want) << "the temporary file";
    ASSERT_TRUE(f.Write("new\n"));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(Get(Path(c.name)), "new\n");
    EXPECT_EQ(ModeOf(Path(c.name)), c.want);
  }
  EXPECT_EQ(ModeOf(Path("private.txt")), 0600u);
  EXPECT_EQ(Get(Path("private.txt")), "private\n");
  ::umask(old_umask);
}

// A file opened while its mode allowed it stays readable through that descriptor after the mode
// changes: the temporary file that replaces an earlier one must be open to no one beyond the
// earlier file's readers from the moment it exists. A watcher of the folder (fanotify, which holds
// every opening until it answers; the superuser only) takes the mode of each file as it is opened,
// the temporary file's first opening being its creation.
class OpeningWatcher {
 public:
  explicit OpeningWatcher(const std::string& folder) {
    fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fan_ < 0) return;
    if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
      ::close(std::exchange(fan_, -1));
      return;
    }
    thread_ = std::thread([this] { Watch(); });
  }
  ~OpeningWatcher() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fan_ >= 0) ::close(fan_);  // openings still held go on
  }
  bool watching() const { return fan_ >= 0; }
  // The mode of `path` at its first opening (~0u: not seen).
  mode_t FirstMode(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [p, mode] : seen_)
      if (p == path) return mode;
    return ~mode_t{0};
  }

 private:
  void Watch() {
    alignas(fanotify_event_metadata) char buf[4096];
    while (!done_) {
      pollfd p{fan_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::read(fan_, buf, sizeof buf);
      for (auto* ev = reinterpret_cast<fanotify_event_metadata*>(buf); n > 0 && FAN_EVENT_OK(ev, n);
           ev = FAN_EVENT_NEXT(ev, n)) {
        if (ev->fd < 0) continue;
        struct stat st {};
        ::fstat(ev->fd, &st);
        char target[PATH_MAX + 1] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(ev->fd);
        if (::readlink(link.c_str(), target, PATH_MAX) > 0) {
          const std::lock_guard<std::mutex> lock(mutex_);
          seen_.emplace_back(target, st.st_mode & 07777);
        }
        const fanotify_response allow{ev->fd, FAN_ALLOW};
        (void)!::write(fan_, &allow, sizeof allow);
        ::close(ev->fd);
      }
    }
  }
  int fan_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, mode_t>> seen_;
};

TEST_F(AtomicFileTest, TheTemporaryFileIsNoMoreOpenThanTheEarlierFileFromItsCreation) {
  const mode_t old_umask = ::umask(022);
  struct Case {
    std::string name;
    mode_t earlier;  // 0: no earlier file
  } cases[] = {{"a.csv", 0600}, {"b.csv", 0640}, {"c.csv", 0604}, {"d.csv", 0}};
  for (const Case& c : cases) {
    if (c.earlier == 0) continue;
    Put(Path(c.name), "earlier\n");
    ASSERT_EQ(::chmod(Path(c.name).c_str(), c.earlier), 0);
  }
  OpeningWatcher watcher(fs::canonical(dir_).string());
  if (!watcher.watching()) {
    ::umask(old_umask);
    GTEST_SKIP() << "no fanotify here (the superuser only): " << std::strerror(errno);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::AtomicFile f;
    ASSERT_TRUE(f.Create(Path(c.name)));
    const mode_t at_creation = watcher.FirstMode(fs::canonical(f.temp_path()).string());
    ASSERT_NE(at_creation, ~mode_t{0}) << "the creation was not seen";
    if (c.earlier != 0) {
      // Its group and others may do no more than the earlier file's (the owner is the writer).
      EXPECT_EQ(at_creation & 077 & ~c.earlier, 0u) << std::oct << at_creation;
    } else {
      EXPECT_EQ(at_creation, 0644u) << std::oct << at_creation;
    }
    ASSERT_TRUE(f.Write("new\n"));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ModeOf(Path(c.name)), c.earlier != 0 ? c.earlier : 0644u);
  }
  ::umask(old_umask);
}

// The owner and group of the earlier file where the process may give them (the superuser may);
// another process keeps its own owner, and the commit does not fail on it.
TEST_F(AtomicFileTest, AReplacedFileKeepsTheEarlierOwnerWherePermitted) {
  // Another user than the test's: nobody for the superuser, else the superuser.
  const uid_t other = ::geteuid() == 0 ? 65534 : 0;
  Put(Path("r.csv"), "earlier\n");
  const int chowned = ::chown(Path("r.csv").c_str(), other, other);
  ASSERT_EQ(chowned == 0, ::geteuid() == 0);
  ::chmod(Path("r.csv").c_str(), 0644);
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(Path("r.csv")));
  ASSERT_TRUE(f.Write("new\n"));
  ASSERT_TRUE(f.Commit());
  struct stat st {};
  ASSERT_EQ(::stat(Path("r.csv").c_str(), &st), 0);
  EXPECT_EQ(Get(Path("r.csv")), "new\n");
  EXPECT_EQ(st.st_uid, chowned == 0 ? other : ::geteuid());
  EXPECT_EQ(st.st_gid, chowned == 0 ? other : ::getegid());
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A group that the process may not give (it is none of the process's groups) stays the process's
// own, and the earlier file's group permissions are not handed to it: nobody replaces its own file
// of mode 0640 whose group is the superuser's (the superuser sets that up; others skip).
TEST_F(AtomicFileTest, AGroupThatCannotBeGivenGetsNoneOfTheGroupsPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "the superuser sets up a file of another user and group";
  constexpr uid_t kNobody = 65534;
  fs::permissions(dir_, fs::perms::all);
  struct Case {
    std::string name;
    mode_t earlier, want;
  } cases[] = {{"a.csv", 0640, 0600}, {"b.csv", 0664, 0604}, {"c.csv", 02670, 0600}};
  for (const Case& c : cases) {
    Put(Path(c.name), "earlier\n");
    ASSERT_EQ(::chown(Path(c.name).c_str(), kNobody, 0), 0);
    ASSERT_EQ(::chmod(Path(c.name).c_str(), c.earlier), 0);
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(10);
    for (const Case& c : cases) {
      platform::AtomicFile f;
      if (!f.Create(Path(c.name)) || !f.Write("new\n") || !f.Commit()) ::_exit(11);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "10: no user nobody, 11: not replaced";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.name).c_str(), &st), 0);
    EXPECT_EQ(Get(Path(c.name)), "new\n");
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
  }
}

// Create refuses a final name that could not become a file of its own, before anything is
// written: nothing is created and an earlier file stays.
TEST_F(AtomicFileTest, ANameThatCannotTakeTheFileIsRefusedAtCreate) {
  fs::create_directories(Path("folder.csv/inside"));
  const long name_max = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 0);
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {Path(std::string(static_cast<std::size_t>(name_max) + 1, 'n')), ENAMETOOLONG},
      {Path(std::string(static_cast<std::size_t>(name_max) - 3, 'n') + ".csv.longer"), ENAMETOOLONG},
      {Path(std::string(PATH_MAX, '/') + "x.csv"), ENAMETOOLONG},
      {Path("folder.csv"), EISDIR},
  };
  const std::vector<std::string> before = Names();
  for (const Case& c : cases) {
    platform::AtomicFile f;
    EXPECT_FALSE(f.Create(c.path)) << c.path.size();
    EXPECT_EQ(f.error(), c.error) << c.path.size();
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(Names(), before);
  // The longest name the folder takes is no refusal.
  platform::AtomicFile g;
  EXPECT_TRUE(g.Create(Path(std::string(static_cast<std::size_t>(name_max), 'n'))));
}

// An earlier file that the process may not write (mode 0444, the folder writable) is refused at
// Create, as an open for writing would refuse it; a link at the name is not asked. The superuser
// writes any file: the refusal is then asked of a process that runs as nobody.
TEST_F(AtomicFileTest, AWriteProtectedEarlierFileIsRefusedAtCreate) {
  fs::permissions(dir_, fs::perms::all);  // a folder that everyone may write
  Put(Path("r.csv"), "earlier\n");
  ::chmod(Path("r.csv").c_str(), 0444);
  Put(Path("ro.txt"), "read-only target\n");
  ::chmod(Path("ro.txt").c_str(), 0444);
  fs::create_symlink(Path("ro.txt"), Path("link.csv"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    platform::AtomicFile f;
    if (f.Create(Path("r.csv"))) ::_exit(11);
    if (f.error() != EACCES) ::_exit(12);
    platform::AtomicFile g;
    if (!g.Create(Path("link.csv")) || !g.Write("replaced\n") || !g.Commit()) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user nobody, 11: created, 12: another error, 13: the link refused";
  EXPECT_EQ(Get(Path("r.csv")), "earlier\n");
  EXPECT_EQ(Get(Path("ro.txt")), "read-only target\n");
  EXPECT_FALSE(fs::is_symlink(Path("link.csv")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.csv", "r.csv", "ro.txt"}));
}

TEST_F(AtomicFileTest, AbandonAndDestructorRemoveTheTemporary) {
  const std::string final_name = Path("r.csv");
  Put(final_name, "kept");
  {
    platform::AtomicFile f;
    ASSERT_TRUE(f.Create(final_name));
    ASSERT_TRUE(f.Write("new"));
    ASSERT_TRUE(f.Flush());
    f.Abandon();
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.Commit());  // nothing left to commit
  }
  {
    platform::AtomicFile g;
    ASSERT_TRUE(g.Create(final_name));
    ASSERT_TRUE(g.Write("new"));
    ASSERT_TRUE(g.Flush());
    platform::AtomicFile moved = std::move(g);
    EXPECT_EQ(Names().size(), 2u);
  }
  EXPECT_EQ(Get(final_name), "kept");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
}

TEST_F(AtomicFileTest, LinksAtTheFinalNameAreReplacedNeverFollowed) {
  const std::string inside = Path("data.txt");
  fs::create_directories(Path("elsewhere"));
  const std::string outside = Path("elsewhere/other.txt");
  Put(inside, "1 2 3\n");
  Put(outside, "outside\n");
  struct Case { std::string link, target; } cases[] = {
      {Path("a.csv"), inside}, {Path("b.csv"), outside}, {Path("c.csv"), Path("nowhere.txt")}};
  for (const Case& c : cases) {
    fs::create_symlink(c.target, c.link);
    platform::AtomicFile f;
    ASSERT_TRUE(f.Create(c.link));
    ASSERT_TRUE(f.Write("results\r\n"));
    ASSERT_TRUE(f.Commit()) << c.link;
    EXPECT_FALSE(fs::is_symlink(c.link)) << c.link;
    EXPECT_EQ(Get(c.link), "results\r\n");
  }
  EXPECT_EQ(Get(inside), "1 2 3\n");
  EXPECT_EQ(Get(outside), "outside\n");
  EXPECT_FALSE(fs::exists(Path("nowhere.txt")));
}

TEST_F(AtomicFileTest, SameFileByDeviceAndInode) {
  const std::string data = Path("d.txt");
  Put(data, "x");
  Put(Path("e.txt"), "x");
  fs::create_hard_link(data, Path("hard.csv"));
  fs::create_symlink(data, Path("soft.csv"));
  fs::create_symlink(data, Path("soft_data"));
  EXPECT_TRUE(platform::IsSameFile(data, data));
  EXPECT_TRUE(platform::IsSameFile(Path("hard.csv"), data));
  EXPECT_TRUE(platform::IsSameFile(Path("hard.csv"), Path("soft_data")));  // the second is followed
  EXPECT_FALSE(platform::IsSameFile(Path("soft.csv"), data));  // the link itself is another file
  EXPECT_FALSE(platform::IsSameFile(Path("e.txt"), data));     // same contents, another file
  EXPECT_FALSE(platform::IsSameFile(Path("missing.csv"), data));
}

TEST_F(AtomicFileTest, RegularFilesOnly) {
  Put(Path("plain"), "1\n");
  fs::create_symlink(Path("plain"), Path("link"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = Path("sock");
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case { std::string path; bool regular; } cases[] = {
      {Path("plain"), true}, {Path("link"), true}, {Path("fifo"), false}, {Path("zero"), false},
      {"/dev/null", false},  {sock, false},        {dir_.string(), false}, {Path("missing"), false},
      {"", false},           {Path("plain") + std::string(1, '\0') + "x", false}};
  for (const Case& c : cases) EXPECT_EQ(platform::IsRegularFile(c.path), c.regular) << c.path;
  ::close(s);
}

TEST_F(AtomicFileTest, AFullDiskFailsAndKeepsTheEarlierFile) {
  const std::string final_name = Path("r.csv");
  Put(final_name, "earlier");
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(final_name, 8));
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(::dup2(full, f.fd()), 0);  // the temporary's descriptor now writes to a full disk
  ::close(full);
  // The first block does not fit: the write that fills the buffer reports it.
  EXPECT_FALSE(f.Write("0123456789"));
  EXPECT_EQ(f.error(), ENOSPC);
  EXPECT_FALSE(f.Commit());
  EXPECT_EQ(f.error(), ENOSPC);
  EXPECT_EQ(Get(final_name), "earlier");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
}

TEST_F(AtomicFileTest, AFailedRenameRemovesTheTemporary) {
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(Path("r.csv")));
  ASSERT_TRUE(f.Write("x"));
  // A folder that took the final name during the run cannot be replaced.
  fs::create_directories(Path("r.csv/inside"));
  EXPECT_FALSE(f.Commit());
  EXPECT_NE(f.error(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
  EXPECT_TRUE(fs::is_directory(Path("r.csv/inside")));
}

TEST_F(AtomicFileTest, AFolderThatTakesNoFileIsFoundAtCreate) {
  platform::AtomicFile f;
  EXPECT_FALSE(f.Create(Path("no/such/dir/x.csv")));
  EXPECT_EQ(f.error(), ENOENT);
  EXPECT_FALSE(f.is_open());
  if (::geteuid() != 0) {  // the superuser writes into any folder
    fs::create_directories(Path("ro"));
    fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(f.Create(Path("ro/x.csv")));
    EXPECT_EQ(f.error(), EACCES);
  }
}

// Commit with the syncs replaced by recorders that look at the folder when they are called: the
// data reach the disk before the rename (the final name still holds the earlier file, the
// temporary file all that was written), the folder after it.
class AtomicFileSyncTest : public AtomicFileTest {
 protected:
  void TearDown() override {
    platform::file_sync = ::fsync;
    platform::folder_sync = ::fsync;
    calls.clear();
    AtomicFileTest::TearDown();
  }
  struct Call {
    std::string what;            // "file" or "folder"
    ino_t inode;                 // of the descriptor synced
    std::string final_contents;  // of the final name at that moment
    std::string temp_contents;   // of the temporary file ("": gone)
  };
  static Call Record(const char* what, int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return Call{what, st.st_ino, Get(final_name), fs::exists(temp_name) ? Get(temp_name) : std::string()};
  }
  static ino_t InodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }
  static inline std::vector<Call> calls;
  static inline std::string final_name, temp_name;
};

TEST_F(AtomicFileSyncTest, TheDataReachTheDiskBeforeTheRenameAndTheFolderAfter) {
  final_name = Path("r.csv");
  Put(final_name, "earlier");
  platform::file_sync = [](int fd) {
    calls.push_back(Record("file", fd));
    return ::fsync(fd);
  };
  platform::folder_sync = [](int fd) {
    calls.push_back(Record("folder", fd));
    return ::fsync(fd);
  };
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(final_name, 4));
  temp_name = f.temp_path();
  const ino_t temp_inode = InodeOf(temp_name);
  ASSERT_TRUE(f.Write("new contents"));
  ASSERT_TRUE(f.Write(", whole"));
  ASSERT_TRUE(f.Commit());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "file");
  EXPECT_EQ(calls[0].inode, temp_inode);
  EXPECT_EQ(calls[0].final_contents, "earlier");
  EXPECT_EQ(calls[0].temp_contents, "new contents, whole");
  EXPECT_EQ(calls[1].what, "folder");
  EXPECT_EQ(calls[1].inode, InodeOf(dir_.string()));
  EXPECT_EQ(calls[1].final_contents, "new contents, whole");
  EXPECT_EQ(calls[1].temp_contents, "");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
}

// A file sync that fails fails the commit: the temporary file is removed and the earlier file
// stays. A folder that cannot be synced is no failure of the file.
TEST_F(AtomicFileSyncTest, AFailingSyncOfTheDataKeepsTheEarlierFile) {
  final_name = Path("r.csv");
  struct Case {
    int (*file)(int);
    int (*folder)(int);
    bool committed;
  } cases[] = {
      {[](int) { errno = EIO; return -1; }, ::fsync, false},
      {[](int) { errno = ENOSPC; return -1; }, ::fsync, false},
      {::fsync, [](int) { errno = EINVAL; return -1; }, true},
  };
  for (const Case& c : cases) {
    Put(final_name, "earlier");
    platform::file_sync = c.file;
    platform::folder_sync = c.folder;
    platform::AtomicFile f;
    ASSERT_TRUE(f.Create(final_name));
    ASSERT_TRUE(f.Write("new"));
    EXPECT_EQ(f.Commit(), c.committed);
    EXPECT_EQ(Get(final_name), c.committed ? "new" : "earlier");
    if (!c.committed) {
      EXPECT_NE(f.error(), 0);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
  }
}

// A child process creates a temporary file, says so on a pipe and waits; the signal ends it.
constexpr int kTerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                       SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

class AtomicFileSignalTest : public AtomicFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(AtomicFileSignalTest, ASignalRemovesTheTemporaryAndEndsTheProcess) {
  const int sig = GetParam();
  const std::string final_name = Path("r.csv");
  Put(final_name, "earlier");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // A program starts with the default actions (a shell's background job may ignore SIGINT).
    for (int s : kTerminatingSignals) ::signal(s, SIG_DFL);
    ::alarm(20);  // a signal that does not end the child fails the test instead of hanging it
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action dumps a core
    platform::AtomicFile f;
    if (!f.Create(final_name) || !f.Write("partial") || !f.Flush()) ::_exit(3);
    platform::AtomicFile g;  // two open at once
    if (!g.Create(Path("s.csv"))) ::_exit(3);
    (void)!::write(fds[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[0]);
  EXPECT_EQ(Names().size(), 3u);
  ASSERT_EQ(::kill(pid, sig), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_EQ(Get(final_name), "earlier");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
}

INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignalTest, ::testing::ValuesIn(kTerminatingSignals));

TEST_F(AtomicFileTest, ExitWithoutCommitRemovesTheTemporary) {
  const std::string final_name = Path("r.csv");
  Put(final_name, "earlier");
  EXPECT_EXIT(
      {
        kept_until_exit = new platform::AtomicFile;  // never destroyed: only the exit hook can remove it
        platform::AtomicFile* f = kept_until_exit;
        if (!f->Create(final_name) || !f->Write("partial") || !f->Flush()) std::_Exit(3);
        std::exit(2);
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(Get(final_name), "earlier");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.csv"});
}

}  // namespace
