#include "tessaly/FileLIB/FileLIB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace FILELIB;

std::string Cwd() {
  std::string buf(1 << 16, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return std::string();
  return std::string(buf.c_str());
}

// A fresh temporary folder, removed with everything in it at the end of the test; the test runs
// with that folder as its current directory.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "filelib_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    old_cwd_ = Cwd();
    ASSERT_EQ(chdir(root_.c_str()), 0);
    cwd_ = Cwd();  // the folder as the system names it (links resolved)
  }
  void TearDown() override {
    if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x\n"; }

  std::string root_, old_cwd_, cwd_;
};

// ---- GET_APPPATH --------------------------------------------------------------------------

TEST_F(TempFolder, AppPathIsTheFolderOfTheFullName) {
  fs::create_directory("work");
  ASSERT_EQ(chdir("work"), 0);
  const std::string here = Cwd();
  const std::string parent = here.substr(0, here.rfind('/') + 1);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"tessaly", here + "/"},
      {"  tessaly.exe   ", here + "/"},
      {"sub/x.exe", here + "/sub/"},
      {"sub/deeper/", here + "/sub/deeper/"},
      {"./x", here + "/"},
      {"../x", parent},
      {"sub//x", here + "/sub/"},
      {"", parent},   // the current directory itself: its folder is the one above
      {"   ", parent},
      {".", parent},
      {"/opt/tool/bin/prog", "/opt/tool/bin/"},
      {"/prog", "/"},
      {"/", "/"},
      {"/..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(GET_APPPATH(c.name), c.path) << "[" << c.name << "]";
}

TEST_F(TempFolder, AppPathHasNoLengthLimit) {
  // A current directory of more than 1024 characters.
  std::string deep;
  for (int i = 0; i < 6; ++i) {
    const std::string part(200, static_cast<char>('a' + i));
    fs::create_directory(part);
    ASSERT_EQ(chdir(part.c_str()), 0);
    deep += "/" + part;
  }
  const std::string expect = cwd_ + deep + "/";
  ASSERT_GT(expect.size(), 1024u);
  EXPECT_EQ(GET_APPPATH("tessaly"), expect);
  EXPECT_EQ(GET_APPPATH(std::string(300, 'n')), expect);  // a name longer than 256 characters
}

// ---- GET_FILE_LIST ------------------------------------------------------------------------

TEST_F(TempFolder, ListsMatchingRegularFilesInNameOrder) {
  fs::create_directory("DAT");
  for (const char* name : {"B.DAT", "a.dat", "C.TXT", "noext", "x.Dat", "X.DAT", "_u.dat", "b.da"})
    Touch(fs::path("DAT") / name);
  fs::create_directory("DAT/D.DAT");  // a folder named like a table
  Touch("DAT/D.DAT/E.DAT");           // entries of sub-folders are not taken
  ASSERT_EQ(mkfifo("DAT/P.DAT", 0600), 0);  // no pipes
  fs::create_symlink("B.DAT", "DAT/L.DAT");  // a link to a file counts as the file
  fs::create_directory_symlink("D.DAT", "DAT/M.DAT");  // a link to a folder does not
  fs::create_symlink("nothing", "DAT/N.DAT");            // nor does a dangling link

  const std::string dat = cwd_ + "/DAT";
  const struct {
    std::string folder;
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      // case-insensitive order; names equal but for case in byte order
      {dat + "/", "*.DAT", {"a.dat", "B.DAT", "L.DAT", "X.DAT", "x.Dat", "_u.dat"}},
      {dat, "*.DAT", {"a.dat", "B.DAT", "L.DAT", "X.DAT", "x.Dat", "_u.dat"}},
      {dat + "   ", "*.dat  ", {"a.dat", "B.DAT", "L.DAT", "X.DAT", "x.Dat", "_u.dat"}},
      {"DAT", "?.DAT", {"a.dat", "B.DAT", "L.DAT", "X.DAT", "x.Dat"}},
      {"DAT", "*.*", {"a.dat", "b.da", "B.DAT", "C.TXT", "L.DAT", "noext", "X.DAT", "x.Dat", "_u.dat"}},
      {"DAT", "   ", {"a.dat", "b.da", "B.DAT", "C.TXT", "L.DAT", "noext", "X.DAT", "x.Dat", "_u.dat"}},
      {"DAT", "*", {"a.dat", "b.da", "B.DAT", "C.TXT", "L.DAT", "noext", "X.DAT", "x.Dat", "_u.dat"}},
      {"DAT", "*.D*", {"a.dat", "b.da", "B.DAT", "L.DAT", "X.DAT", "x.Dat", "_u.dat"}},
      {"DAT", "*x*", {"C.TXT", "noext", "X.DAT", "x.Dat"}},
      {"DAT", "b*.?a*", {"b.da", "B.DAT"}},
      {"DAT", "*.TXT", {"C.TXT"}},
      {"DAT", "*.CSV", {}},
      {"DAT", "noext", {"noext"}},
      {"DAT", "noext?", {}},
      {"DAT/D.DAT", "*.DAT", {"E.DAT"}},
      {"MISSING", "*.DAT", {}},
      {"DAT/B.DAT", "*.*", {}},  // a file is not a folder
      {"", "*.DAT", {}},
      {"    ", "*.DAT", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.folder << "] [" << c.pattern << "]");
    std::vector<std::string> list = {"left over"};
    int n = -1;
    GET_FILE_LIST(c.folder, c.pattern, list, n);
    EXPECT_EQ(n, static_cast<int>(c.names.size()));
    EXPECT_EQ(list, c.names);
  }
}

TEST_F(TempFolder, ListsTheTablesOfAMixedFolder) {
  fs::create_directory("DAT");
  for (const char* name : {"B.DAT", "a.dat", "C.TXT"}) Touch(fs::path("DAT") / name);
  fs::create_directory("DAT/D.DAT");
  std::vector<std::string> list;
  int n = 0;
  GET_FILE_LIST("DAT", "*.DAT", list, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(list, (std::vector<std::string>{"a.dat", "B.DAT"}));
}

TEST_F(TempFolder, AStarOrQuestionMarkInANameIsAnOrdinaryCharacter) {
  // Linux allows "*" and "?" in file names; in a name they match like any other character.
  fs::create_directory("DAT");
  for (const char* name : {"*x.dat", "a*.dat", "?.dat", "b.dat"}) Touch(fs::path("DAT") / name);
  const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.DAT", {"*x.dat", "?.dat", "a*.dat", "b.dat"}},
      {"a*", {"a*.dat"}},
      {"*x*", {"*x.dat"}},
      {"?.dat", {"?.dat", "b.dat"}},
      {"*?*.dat", {"*x.dat", "?.dat", "a*.dat", "b.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> list;
    int n = -1;
    GET_FILE_LIST("DAT", c.pattern, list, n);
    EXPECT_EQ(n, static_cast<int>(c.names.size()));
    EXPECT_EQ(list, c.names);
  }
}

TEST_F(TempFolder, ListsAFolderOfMoreThan1024Characters) {
  fs::path deep = cwd_;
  for (int i = 0; i < 6; ++i) deep /= std::string(200, static_cast<char>('k' + i));
  fs::create_directories(deep);
  Touch(deep / "t1.dat");
  Touch(deep / "T0.DAT");
  ASSERT_GT(deep.string().size(), 1024u);
  std::vector<std::string> list;
  int n = 0;
  GET_FILE_LIST(deep.string(), "*.DAT", list, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(list, (std::vector<std::string>{"T0.DAT", "t1.dat"}));
}

TEST_F(TempFolder, EmptyFolderGivesNoNames) {
  fs::create_directory("empty");
  std::vector<std::string> list = {"x"};
  int n = 7;
  GET_FILE_LIST("empty/", "", list, n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(list.empty());
}

// ---- GET_PARENT ---------------------------------------------------------------------------

TEST(GET_PARENT, FolderPartOfAPath) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/work/data/x.dat", "/work/data/"},
      {"/work/data/", "/work/"},
      {"/work/data/   ", "/work/"},
      {"   /work/data/x.dat  ", "/work/data/"},  // leading blanks first removed
      {"  /x", "/"},
      {"/x", "/"},
      {"/", ""},
      {"x.dat", ""},
      {"a/b", "a/"},
      {"a/", ""},
      {"", ""},
      {"    ", ""},
      {"//x", "//"},
  };
  for (const auto& c : cases) EXPECT_EQ(GET_PARENT(c.path), c.parent) << "[" << c.path << "]";
}

}  // namespace
