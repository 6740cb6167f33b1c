// FILELIB on Linux: folders are separated by "/", there is no drive part, and paths have no
// length limit of their own.
#include "tessaly/FileLIB/FileLIB.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"

namespace FILELIB {

namespace {

std::string_view TrimRight(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

std::string_view Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string_view();
  return TrimRight(s.substr(b));
}

// The current directory, of any length.
std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return std::string("/");
    buf.resize(buf.size() * 2);
  }
}

// NAME resolved against the current directory and normalised by its text alone: "." and ".."
// components are resolved, repeated "/" collapse, and a final "/" stays (as a folder name keeps
// it). Links are not followed.
std::string FullPath(std::string_view name) {
  std::string path;
  if (name.empty())
    path = CurrentDirectory();  // the current directory itself
  else if (name[0] == '/')
    path = std::string(name);
  else
    path = CurrentDirectory() + "/" + std::string(name);
  std::vector<std::string> parts;
  std::size_t p = 0;
  bool trailing_slash = false;
  while (p <= path.size()) {
    std::size_t q = path.find('/', p);
    if (q == std::string::npos) q = path.size();
    const std::string part = path.substr(p, q - p);
    const bool last = q == path.size();
    if (part.empty()) {
      if (last) trailing_slash = true;
    } else if (part == ".") {
      trailing_slash = false;
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      trailing_slash = false;
    } else {
      parts.push_back(part);
      trailing_slash = false;
    }
    p = q + 1;
  }
  std::string full;
  for (const std::string& part : parts) full += "/" + part;
  if (full.empty() || trailing_slash) full += "/";
  return full;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// "*" any run (also none), "?" one character, ASCII letters without regard to case.
bool Matches(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {  // a wildcard even where the name has a "*"
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++n;
      ++p;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Name order without regard to ASCII letter case; names equal but for case in byte order.
bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Upper(a[i]));
    const auto cb = static_cast<unsigned char>(Upper(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // std::string compares as unsigned bytes
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// PATH without its trailing blanks, used literally. False when it holds a NUL byte: the system
// would read a shorter path than the one given.
bool LiteralPath(std::string_view text, std::string& path) {
  const std::string_view t = TrimRight(text);
  if (t.find('\0') != std::string_view::npos) return false;
  path.assign(t);
  return true;
}

// The result of a failed system call: its error number, never 0.
int Failure() { return errno != 0 ? errno : EIO; }

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Creates the missing folders above PATH, from the top down, and lists in MADE those it created.
int MakeParents(const std::string& path, std::vector<std::string>& made) {
  for (std::size_t k = path.find('/', 1); k != std::string::npos; k = path.find('/', k + 1)) {
    const std::string folder = path.substr(0, k);
    if (folder.empty() || folder.back() == '/' || IsFolder(folder)) continue;
    if (mkdir(folder.c_str(), 0777) == 0)
      made.push_back(folder);
    else if (errno != EEXIST)
      return Failure();
  }
  return 0;
}

// Removes the folders MakeParents created, the deepest first (each is empty again).
void RemoveMade(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

// Copies the regular file FROM to TO (see COPY_FILE): into a new file beside the target, which
// then takes the target's name.
int CopyRegularFile(std::string_view from_text, std::string_view to_text) {
  std::string from, target;
  if (!LiteralPath(from_text, from) || !LiteralPath(to_text, target)) return EINVAL;
  if (target.empty()) return ENOENT;
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Failure();
  int result = 0;
  struct stat src;
  if (fstat(in, &src) != 0) {
    result = Failure();
  } else if (S_ISDIR(src.st_mode)) {
    result = EISDIR;
  } else if (!S_ISREG(src.st_mode)) {
    result = EINVAL;  // devices and pipes are not copied
  }
  // Into a folder under the source's own name: an existing folder, or one that a final "/" names
  // and that is made below.
  if (result == 0 && (target.back() == '/' || IsFolder(target))) {
    const std::size_t slash = from.rfind('/');
    if (target.back() != '/') target += '/';
    target += slash == std::string::npos ? from : from.substr(slash + 1);
  }
  struct stat dst;
  if (result == 0 && stat(target.c_str(), &dst) == 0) {
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
      result = EINVAL;  // onto itself
    else if (S_ISDIR(dst.st_mode))
      result = EISDIR;
  }
  std::vector<std::string> made;
  if (result == 0) result = MakeParents(target, made);
  if (result != 0) {
    close(in);
    RemoveMade(made);
    return result;
  }
  const std::size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                     ".copy-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    result = Failure();
    close(in);
    RemoveMade(made);
    return result;
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t r = read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (r > 0 && !platform::WriteAll(out, buf.data(), static_cast<std::size_t>(r)))) {
      result = Failure();
      break;
    }
    if (r == 0) break;
  }
  if (result == 0 && fchmod(out, src.st_mode & 0777) != 0) result = Failure();
  if (close(out) != 0 && result == 0) result = Failure();
  close(in);
  if (result == 0 && rename(temp.c_str(), target.c_str()) != 0) result = Failure();
  if (result != 0) {
    unlink(temp.c_str());
    RemoveMade(made);
  }
  return result;
}

}  // namespace

std::string GET_APPPATH(std::string_view NAME) {
  const std::string full = FullPath(Trim(NAME));
  // The folder part: up to and including the last "/".
  return full.substr(0, full.rfind('/') + 1);
}

void GET_FILE_LIST(std::string_view FOLDER, std::string_view PATTERN, std::vector<std::string>& LIST,
                   int& N) {
  LIST.clear();
  LIST.shrink_to_fit();
  N = 0;
  const std::string_view folder_text = TrimRight(FOLDER);
  if (folder_text.empty()) return;
  std::string folder(folder_text);
  if (!IsFolder(folder)) return;
  if (folder.back() != '/') folder += '/';
  std::string_view pattern = TrimRight(PATTERN);
  if (pattern.empty()) pattern = "*.*";
  const bool every_name = pattern == "*.*";

  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!every_name && !Matches(name, pattern)) continue;
    // Regular files only (a link counts as what it leads to): no folders, devices or pipes.
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), NameLess);
  if (names.size() > static_cast<std::size_t>(INT32_MAX)) names.resize(static_cast<std::size_t>(INT32_MAX));
  LIST = std::move(names);
  N = static_cast<int>(LIST.size());
}

std::string GET_PARENT(std::string_view PATH_NAME) {
  const std::size_t b = PATH_NAME.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::string();
  const std::string_view path = TrimRight(PATH_NAME.substr(b));
  // The last "/" before the last character; a "/" in the last position does not count.
  const std::size_t k = path.substr(0, path.size() - 1).rfind('/');
  if (k == std::string_view::npos) return std::string();
  return std::string(path.substr(0, k + 1));
}

int DELETE_FILE(std::string_view PATH) {
  if (TrimRight(PATH).empty()) return -1;
  if (!FILE_EXIST(PATH)) return 0;
  std::string path;
  LiteralPath(PATH, path);
  return unlink(path.c_str()) == 0 ? 0 : Failure();
}

int DELETE_FOLDER(std::string_view PATH) {
  if (TrimRight(PATH).empty()) return -1;
  std::string path;
  if (!LiteralPath(PATH, path)) return 0;
  // A final "/" would make the system look through a link at the name: the name is taken
  // without it, so that a link is never taken for the folder it leads to.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "." and ".." name a folder by way of another one, as the system's own folder removal refuses.
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return EINVAL;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

int MAKE_FOLDER(std::string_view PATH) {
  if (TrimRight(PATH).empty()) return -1;
  std::string path;
  if (!LiteralPath(PATH, path)) return 0;
  if (IsFolder(path)) return 0;
  return mkdir(path.c_str(), 0777) == 0 ? 1 : 0;
}

int COPY_FILE(std::string_view FROM, std::string_view TO) { return CopyRegularFile(FROM, TO); }

int COPY_FILE2(std::string_view FROM, std::string_view TO) { return CopyRegularFile(FROM, TO); }

int RenameNoReplace(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int (*rename_noreplace)(const char* from, const char* to) = RenameNoReplace;

int RENAME_FILE(std::string_view FROM, std::string_view TO) {
  std::string from, to;
  if (!LiteralPath(FROM, from) || !LiteralPath(TO, to)) return EINVAL;
  if (rename_noreplace(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return Failure();
  // A file system without the no-replace rename: look first.
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return Failure();
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : Failure();
}

bool FILE_EXIST(std::string_view PATH) {
  if (TrimRight(PATH).empty()) return false;
  std::string path;
  return LiteralPath(PATH, path) && IsFile(path);
}

int GET_FILE_SIZE(std::string_view PATH) {
  std::string path;
  struct stat st;
  if (!LiteralPath(PATH, path) || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  if (st.st_size < 0 || st.st_size > INT32_MAX) return -1;
  return static_cast<int>(st.st_size);
}

}  // namespace FILELIB
