// FILELIB on Linux: folders are separated by "/", there is no drive part, and paths have no
// length limit of their own.
#include "tessaly/FileLIB/FileLIB.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <vector>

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

}  // namespace FILELIB
