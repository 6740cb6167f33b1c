// What every fuzz target shares: the fatal error's end turned into an exception (so that the next
// input runs in the same process), a scratch folder that is the current directory, and files
// written from the input bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "console/common/frame.h"
#include "platform/fatal.h"

namespace fuzz {

// Thrown where a program would end through its fatal error.
struct FatalEnd {
  std::string text;
};

// Once per process: fatal errors throw FatalEnd, and a fresh scratch folder under /tmp is made
// (removed at exit). While alive, the current directory is that folder, emptied on entry (the
// fuzzer's own paths are relative to the directory it started in, which is restored).
class InScratch {
 public:
  InScratch() {
    // Held for the whole process (never destroyed), so that the exit handler still has it.
    static const std::string& dir = *[] {
      platform::SetFatalErrorHandler([](const std::string& text) { throw FatalEnd{text}; });
      char tmpl[] = "/tmp/tessaly_fuzz_XXXXXX";
      if (mkdtemp(tmpl) == nullptr) std::abort();
      return new std::string(tmpl);
    }();
    static const bool cleanup = [] {
      std::atexit([] {
        std::error_code ec;
        if (dir.rfind("/tmp/tessaly_fuzz_", 0) == 0) std::filesystem::remove_all(dir, ec);
      });
      return true;
    }();
    (void)cleanup;
    if (getcwd(start_, sizeof start_) == nullptr || chdir(dir.c_str()) != 0) std::abort();
    // Each input starts in an empty folder: no results file of an earlier input is there.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
  }
  ~InScratch() {
    if (chdir(start_) != 0) std::abort();
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  char start_[4096];
};

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// A program must never lose the data file it read: the fuzzer takes a changed file as a crash.
inline void ExpectFileHolds(const std::string& path, std::string_view bytes) {
  std::ifstream in(path, std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || now != bytes) {
    std::fprintf(stderr, "the data file %s was changed by the program\n", path.c_str());
    std::abort();
  }
}

// Writes `bytes` to the data file `path`, runs `program(console)` on a console that reads
// `answers` (every further wait reads the end of input) until it returns or ends in its fatal
// error, and checks that the data file is still there, unchanged.
template <class Program>
void RunOnDataFile(const std::string& path, std::string_view bytes, const std::string& answers, Program&& program) {
  WriteFile(path, bytes);
  std::istringstream in(answers);
  std::ostringstream out;
  console::Console con(in, out);
  try {
    program(con);
  } catch (const FatalEnd&) {
  }
  ExpectFileHolds(path, bytes);
}

// Standard input replaced by `text` while alive (the terminal of tessaly reads std::cin).
class StdinFrom {
 public:
  explicit StdinFrom(std::string text) : in_(std::move(text)), old_(std::cin.rdbuf(in_.rdbuf())) {
    std::cin.clear();
  }
  ~StdinFrom() {
    std::cin.rdbuf(old_);
    std::cin.clear();
  }

 private:
  std::istringstream in_;
  std::streambuf* old_;
};

}  // namespace fuzz
