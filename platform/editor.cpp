#include "platform/editor.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/terminal.h"

extern char** environ;

namespace platform {

std::string EditorProgram() {
  if (const char* own = std::getenv("TESSALY_EDITOR")) return own;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

bool RunEditor(const std::string& program, const std::string& file) {
  if (program.empty()) return false;
  // What the window shows comes before the editor's own output; a window that takes no more
  // text is a write error of the run (the report is complete by now and stays).
  Window().Flush();
  std::fflush(nullptr);
  std::string arg0 = program;
  std::string arg1 = file;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return true;
}

bool OpenInEditor(const std::string& file) { return RunEditor(EditorProgram(), file); }

}  // namespace platform
