#include "tessaly/FileLIB/FileLIB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// ---- File and folder operations ------------------------------------------------------------

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Names in the folder (recursively), so that a test sees every file an operation left behind.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(e.path().lexically_relative(folder).string());  // links not resolved
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TempFolder, DeleteFileDeletesOnlyTheFileOfThatLiteralName) {
  EXPECT_EQ(DELETE_FILE(""), -1);
  EXPECT_EQ(DELETE_FILE("    "), -1);
  EXPECT_EQ(DELETE_FILE("missing.txt"), 0);

  Write("a.txt", "a");
  Write("b.txt", "b");
  Write("*.txt", "star");
  fs::create_directory("sub");
  Write("sub/inner.txt", "i");
  fs::create_symlink("b.txt", "link.txt");
  fs::create_directory_symlink("sub", "sublink");

  EXPECT_EQ(DELETE_FILE("a.txt   "), 0);  // trailing blanks are not part of the name
  EXPECT_FALSE(fs::exists("a.txt"));
  EXPECT_EQ(DELETE_FILE("*.txt"), 0);     // no pattern: the file named "*.txt" only
  EXPECT_FALSE(fs::exists("*.txt"));
  EXPECT_TRUE(fs::exists("b.txt"));
  EXPECT_EQ(DELETE_FILE("sub"), 0);       // a folder is never deleted
  EXPECT_EQ(DELETE_FILE("sublink"), 0);
  EXPECT_EQ(DELETE_FILE(std::string("b.txt\0x", 7)), 0);  // a NUL byte names nothing
  EXPECT_EQ(DELETE_FILE("link.txt"), 0);  // the link, not the file it leads to
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"b.txt", "sub", "sub/inner.txt", "sublink"}));
  EXPECT_EQ(DELETE_FILE(cwd_ + "/sub/inner.txt"), 0);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"b.txt", "sub", "sublink"}));
}

TEST_F(TempFolder, DeleteFolderRemovesTheTreeButNothingBehindItsLinks) {
  EXPECT_EQ(DELETE_FOLDER(""), -1);
  EXPECT_EQ(DELETE_FOLDER("  "), -1);
  EXPECT_EQ(DELETE_FOLDER("missing"), 0);
  fs::create_directories("keep/deep");
  Write("keep/deep/k.txt", "k");
  fs::create_directories("tree/a/b");
  Write("tree/a/b/x.dat", "x");
  Write("tree/y.dat", "y");
  fs::create_directory_symlink(cwd_ + "/keep", "tree/a/to_keep");
  fs::create_symlink(cwd_ + "/keep/deep/k.txt", "tree/k_link");
  fs::create_directory_symlink("keep", "keeplink");
  Write("file.txt", "f");

  EXPECT_EQ(DELETE_FOLDER("file.txt"), 0);  // not a folder
  EXPECT_EQ(DELETE_FOLDER("keeplink"), 0);  // a link to a folder is not one
  // Nor with a final "/", which would have the system look through the link.
  for (const char* through : {"keeplink/", "keeplink//", "keeplink/  ", "tree/a/to_keep/"})
    EXPECT_EQ(DELETE_FOLDER(through), 0) << through;
  // A folder named by way of another one.
  for (const char* dots : {"keeplink/.", "keeplink/./", "keep/deep/..", "tree/a/to_keep/deep/.."})
    EXPECT_EQ(DELETE_FOLDER(dots), EINVAL) << dots;
  EXPECT_EQ(DELETE_FOLDER("tree/"), 0);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"file.txt", "keep", "keep/deep", "keep/deep/k.txt",
                                                    "keeplink"}));
  EXPECT_EQ(Contents("keep/deep/k.txt"), "k");
}

TEST_F(TempFolder, DeleteFolderWithAFinalSlashDeletesThatFolder) {
  fs::create_directories("gone/inner");
  Write("gone/inner/g.txt", "g");
  fs::create_directory("stays");
  EXPECT_EQ(DELETE_FOLDER(cwd_ + "/gone//"), 0);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"stays"}));
}

TEST_F(TempFolder, MakeFolderCreatesTheLastFolderOnly) {
  EXPECT_EQ(MAKE_FOLDER(""), -1);
  EXPECT_EQ(MAKE_FOLDER("   "), -1);
  fs::create_directory("old");
  EXPECT_EQ(MAKE_FOLDER("old"), 0);
  EXPECT_EQ(MAKE_FOLDER(cwd_ + "/old/"), 0);
  EXPECT_NE(MAKE_FOLDER("new   "), 0);
  EXPECT_TRUE(fs::is_directory("new"));
  EXPECT_NE(MAKE_FOLDER("old/child"), 0);
  EXPECT_TRUE(fs::is_directory("old/child"));
  EXPECT_EQ(MAKE_FOLDER("none/child"), 0);  // the parent is missing
  EXPECT_FALSE(fs::exists("none"));
  Write("taken", "t");
  EXPECT_EQ(MAKE_FOLDER("taken"), 0);  // a file of that name stays
  EXPECT_EQ(Contents("taken"), "t");
  EXPECT_EQ(MAKE_FOLDER("a*b"), 1);    // no pattern
  EXPECT_TRUE(fs::is_directory("a*b"));
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"a*b", "new", "old", "old/child", "taken"}));
}

TEST_F(TempFolder, CopyFileCopiesEveryByteWithoutAsking) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data += static_cast<char>((i * 7919) % 256);  // NULs included
  Write("src.bin", data);
  fs::permissions("src.bin", fs::perms::owner_all | fs::perms::group_read);
  fs::create_directory("into");
  Write("old.bin", "old contents");
  for (auto copy : {&COPY_FILE, &COPY_FILE2}) {
    fs::remove_all("out");
    EXPECT_EQ(copy("src.bin  ", "new.bin  "), 0);
    EXPECT_EQ(Contents("new.bin"), data);
    EXPECT_EQ(fs::status("new.bin").permissions(), fs::perms::owner_all | fs::perms::group_read);
    EXPECT_EQ(copy("src.bin", "old.bin"), 0);  // replaced
    EXPECT_EQ(Contents("old.bin"), data);
    EXPECT_EQ(copy(cwd_ + "/src.bin", "into"), 0);  // into a folder, under its own name
    EXPECT_EQ(Contents("into/src.bin"), data);
    EXPECT_EQ(copy("src.bin", "out/deeper/copy.bin"), 0);  // missing folders are made
    EXPECT_EQ(Contents("out/deeper/copy.bin"), data);
    EXPECT_EQ(copy("src.bin", "out/named/"), 0);  // a final "/" names a folder, made if missing
    EXPECT_EQ(Contents("out/named/src.bin"), data);
    EXPECT_EQ(copy("src.bin", "into/"), 0);
    EXPECT_EQ(Contents("into/src.bin"), data);
    Write("old.bin", "old contents");
  }
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"into", "into/src.bin", "new.bin", "old.bin", "out",
                                                    "out/deeper", "out/deeper/copy.bin", "out/named",
                                                    "out/named/src.bin", "src.bin"}));
}

TEST_F(TempFolder, CopyFileRefusalsLoseNothing) {
  Write("src.txt", "source");
  Write("old.txt", "old");
  fs::create_directory("folder");
  Write("folder/src.txt", "in the folder");
  fs::create_symlink("src.txt", "alias.txt");
  fs::create_directory("into");
  fs::create_directory("into/src.txt");  // a folder where the copy would go
  const struct {
    std::string from, to;
  } refused[] = {
      {"missing.txt", "old.txt"},
      {"", "old.txt"},
      {"src.txt", "src.txt"},      // onto itself
      {"src.txt", "alias.txt"},    // onto itself through a link
      {"alias.txt", "src.txt"},
      {"folder/src.txt", "folder"},
      {"folder", "old.txt"},       // a folder is not copied
      {"src.txt", "into"},
      {"src.txt", "old.txt/x"},    // a file is in the way of the folder
      {"src.txt", "   "},
      {"src.txt", std::string(300, 'n')},  // a name longer than the system takes
      {std::string("src.txt\0x", 9), "new.txt"},
      {"src.txt", std::string("old.txt\0x", 9)},
      {"/dev/zero", "zero"},       // not a regular file
      // Failures that leave no folder made for the copy behind.
      {"missing.txt", "newdir/"},
      {"folder", "newdir/deeper/"},
      {"src.txt", "newdir/deeper/" + std::string(300, 'n')},
      {"src.txt", "newdir/" + std::string(300, 'n') + "/"},
  };
  const std::vector<std::string> before = Entries(".");
  for (const auto& c : refused) {
    for (auto copy : {&COPY_FILE, &COPY_FILE2}) {
      EXPECT_GT(copy(c.from, c.to), 0) << "[" << c.from << "] -> [" << c.to << "]";
      EXPECT_EQ(Entries("."), before) << "[" << c.from << "] -> [" << c.to << "]";
    }
  }
  EXPECT_EQ(Contents("src.txt"), "source");
  EXPECT_EQ(Contents("old.txt"), "old");
  EXPECT_EQ(Contents("folder/src.txt"), "in the folder");
}

// RENAME_FILE without the system's no-replace rename, as on a file system that has none.
class RenameFallback : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    rename_noreplace = [](const char*, const char*) {
      errno = EINVAL;
      return -1;
    };
  }
  void TearDown() override {
    rename_noreplace = RenameNoReplace;
    TempFolder::TearDown();
  }
};

void RenameNeverReplaces();

TEST_F(TempFolder, RenameFileNeverReplaces) { RenameNeverReplaces(); }
TEST_F(RenameFallback, RenameFileNeverReplaces) { RenameNeverReplaces(); }

void RenameNeverReplaces() {
  Write("a.txt", "a");
  Write("b.txt", "b");
  fs::create_directory("dir");
  EXPECT_EQ(RENAME_FILE("a.txt  ", "c.txt  "), 0);
  EXPECT_EQ(Contents("c.txt"), "a");
  EXPECT_GT(RENAME_FILE("c.txt", "b.txt"), 0);  // the target exists
  EXPECT_GT(RENAME_FILE("c.txt", "dir"), 0);
  EXPECT_GT(RENAME_FILE("missing", "m.txt"), 0);
  EXPECT_GT(RENAME_FILE("", "e.txt"), 0);
  EXPECT_GT(RENAME_FILE("c.txt", std::string("c.txt\0x", 7)), 0);
  EXPECT_EQ(RENAME_FILE("c.txt", "dir/c.txt"), 0);  // to another folder
  EXPECT_EQ(RENAME_FILE("dir", "folder"), 0);       // a folder too
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"b.txt", "folder", "folder/c.txt"}));
  EXPECT_EQ(Contents("b.txt"), "b");
  EXPECT_EQ(Contents("folder/c.txt"), "a");
}

TEST_F(RenameFallback, TheSystemsOtherRefusalsArePassedOn) {
  Write("a.txt", "a");
  rename_noreplace = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(RENAME_FILE("a.txt", "b.txt"), EACCES);
  EXPECT_EQ(Entries("."), (std::vector<std::string>{"a.txt"}));
}

TEST_F(TempFolder, FileExistAndSize) {
  Write("empty", "");
  Write("five", "12345");
  fs::create_directory("dir");
  fs::create_symlink("five", "link");
  fs::create_symlink("gone", "dangling");
  const struct {
    std::string path;
    bool exists;
    int size;
  } cases[] = {
      {"", false, -1},          {"   ", false, -1},     {"missing", false, -1},
      {"empty", true, 0},       {"five   ", true, 5},   {"link", true, 5},
      {"dangling", false, -1},  {"dir", false, -1},     {"dir/", false, -1},
      {"f*", false, -1},        {std::string("five\0", 5), false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FILE_EXIST(c.path), c.exists) << "[" << c.path << "]";
    EXPECT_EQ(GET_FILE_SIZE(c.path), c.size) << "[" << c.path << "]";
  }
  EXPECT_TRUE(FILE_EXIST(cwd_ + "/five"));
  // The largest size a 32-bit result holds, and 2 GiB, which it does not (sparse files).
  Write("big", "");
  fs::resize_file("big", 2147483647);
  EXPECT_EQ(GET_FILE_SIZE("big"), 2147483647);
  fs::resize_file("big", 2147483648);
  EXPECT_EQ(GET_FILE_SIZE("big"), -1);
}

}  // namespace
