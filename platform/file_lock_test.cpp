/*
 * Tests FolderLock from outside the locking process: a forked child tries a non-blocking flock on
 * the folder. Also checks that the lock adds no file names, that a folder that cannot be opened
 * stays unlocked, and that PausePoint runs only a hook that is set.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name in the folder name keep parallel runs and separate tests apart.
    dir_ = fs::temp_directory_path() / ("file_lock_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "d.txt") << "1 2\n";
  }
  void TearDown() override {
    // Gives back the permission that one test takes from sub, so remove_all can enter it.
    fs::permissions(dir_ / "sub", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // Whether another process could take the lock of `folder` now: a child tries without waiting.
  static bool OthersMayLock(const fs::path& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A fresh open gives the child its own open file description, so its flock conflicts with
      // the parent's lock even though the parent's descriptor is inherited across fork.
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0) ::_exit(3);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::_exit(0);
      ::_exit(errno == EWOULDBLOCK ? 1 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_LE(WEXITSTATUS(status), 1) << "the child could not try the lock";
    return WEXITSTATUS(status) == 0;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().string());
    return names;
  }
  fs::path dir_;
};

TEST_F(FolderLockTest, HoldsTheFolderOfThePathUntilReleased) {
  const std::vector<std::string> before = Names();
  struct Case {
    std::string path;   // as a program names its file
    fs::path folder;    // the folder whose lock it holds
  };
  const std::string cwd = fs::current_path().string();
  // The relative case resolves against the current folder, so the test moves into dir_ and
  // restores the old folder at the end.
  fs::current_path(dir_);
  const Case cases[] = {
      {(dir_ / "d.txt.csv").string(), dir_},
      {(dir_ / "sub" / "e.txt.csv").string(), dir_ / "sub"},
      {"d.txt.csv", dir_},  // no folder in the name: the current one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(OthersMayLock(c.folder));
    {
      platform::FolderLock lock(c.path);
      EXPECT_TRUE(lock.locked());
      EXPECT_FALSE(OthersMayLock(c.folder));
      // Another folder stays free.
      EXPECT_TRUE(OthersMayLock(c.folder == dir_ ? dir_ / "sub" : dir_));
      // Release drops the lock before destruction; the second lock shows it can be taken again,
      // and the end of its scope frees it.
      lock.Release();
      EXPECT_FALSE(lock.locked());
      EXPECT_TRUE(OthersMayLock(c.folder));
      platform::FolderLock again(c.path);
      EXPECT_FALSE(OthersMayLock(c.folder));
    }
    EXPECT_TRUE(OthersMayLock(c.folder));
  }
  fs::current_path(cwd);
  EXPECT_EQ(Names(), before) << "the lock adds no file";
}

TEST_F(FolderLockTest, AFolderThatCannotBeOpenedLeavesItUnlocked) {
  platform::FolderLock missing((dir_ / "none" / "x.csv").string());
  EXPECT_FALSE(missing.locked());
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser opens every folder";
  // Write and execute without read make the O_RDONLY open fail, so no lock is taken; the superuser
  // bypasses this, hence the skip above.
  fs::permissions(dir_ / "sub", fs::perms::owner_write | fs::perms::owner_exec);
  platform::FolderLock lock((dir_ / "sub" / "x.csv").string());
  EXPECT_FALSE(lock.locked());
}

std::vector<std::string> points_seen;

TEST(PausePoint, RunsTheHookThatIsSet) {
  platform::PausePoint("before");  // no hook: nothing
  platform::SetPausePointHook([](std::string_view p) { points_seen.emplace_back(p); });
  platform::PausePoint("one");
  platform::PausePoint("two");
  platform::SetPausePointHook(nullptr);
  platform::PausePoint("after");
  // Only calls made while the hook was set are recorded.
  EXPECT_EQ(points_seen, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
