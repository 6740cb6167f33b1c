#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

platform::AtomicFile* kept_until_exit = nullptr;  // reachable, so that no leak is reported

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("atomic_file_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
  fs::create_directories(Path("r.csv"));  // a folder at the final name cannot be replaced
  fs::create_directories(Path("r.csv/inside"));
  platform::AtomicFile f;
  ASSERT_TRUE(f.Create(Path("r.csv")));
  ASSERT_TRUE(f.Write("x"));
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

// A child process creates a temporary file, says so on a pipe and waits; the signal ends it.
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
    ::alarm(20);  // a signal that does not end the child fails the test instead of hanging it
    // A program starts with the default actions (a shell's background job may ignore SIGINT).
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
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

INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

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
