// What the end-to-end tests share: files in and out, a temporary folder, and running a built
// program in a folder with scripted standard input (argument vector, no shell).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `text` to `p` exactly as given, creating the folders above it.
inline void WriteFile(const fs::path& p, const std::string& text) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Lines split at `eol` ("\n" or "\r\n"); text after the last line end is a last line of its own.
inline std::vector<std::string> SplitLines(const std::string& text, const std::string& eol) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t e = text.find(eol, pos);
    if (e == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, e - pos));
    pos = e + eol.size();
  }
  return lines;
}

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
};

// An environment change for the child: a value to set, or nullopt to unset the variable.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// A program started by StartProgram: its process and the files of its standard streams.
struct StartedProgram {
  pid_t pid = -1;
  fs::path in_path, out_path, err_path;
  int input_fd = -1;   // the open end of the standard input's pipe (StartOptions::input_stays_open)
  int output_fd = -1;  // the read end of the standard output's pipe (StartOptions::output_to_pipe)
};

// The signals whose default action ends a program, that a user, a shell or a limit sends.
inline constexpr int kTerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                              SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

// How a program is started beyond its arguments, input and environment.
struct StartOptions {
  // Standard input is a pipe that holds the input and stays open until FinishProgram: a program
  // that reads past the input waits there (instead of reading the end of input).
  bool input_stays_open = false;
  // Standard output goes to this file (for example /dev/full) instead of the one collected.
  std::optional<fs::path> output_to;
  // Standard output is a pipe whose read end the test holds (StartedProgram::output_fd), or, with
  // output_pipe_closed, that has no reader from the start (as `program | true` closes it).
  // Nothing of it is collected.
  bool output_to_pipe = false;
  bool output_pipe_closed = false;
  // The program starts with SIGPIPE ignored (a write to a closed pipe then fails with EPIPE).
  bool sigpipe_ignored = false;
  // The program runs as the user nobody when the test runs as the superuser (who may write every
  // file), so that the permissions of files are asked as for any user.
  bool as_a_user = false;
};

// The user a StartOptions::as_a_user run takes.
inline constexpr uid_t kNobody = 65534;

// Starts `exe` with `args` in folder `cwd`, standard input from `input`, and returns at once.
// Standard input, output and error pass through files in `scratch` (default: `cwd`).
inline StartedProgram StartProgram(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd,
                                   const std::string& input, const std::vector<EnvChange>& env = {},
                                   std::optional<fs::path> scratch = std::nullopt,
                                   const StartOptions& options = {}) {
  const fs::path dir = scratch ? *scratch : cwd;
  StartedProgram p;
  p.in_path = dir / "e2e_stdin";
  p.out_path = dir / "e2e_stdout";
  p.err_path = dir / "e2e_stderr";
  WriteFile(p.in_path, input);
  int pipe_fds[2] = {-1, -1};
  if (options.input_stays_open) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The input is a few lines: the pipe takes it at once.
    if (write(pipe_fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("input does not fit the pipe");
  }
  int out_pipe[2] = {-1, -1};
  if (options.output_to_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text;
  argv_text.push_back(exe.filename().string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  p.pid = fork();
  if (p.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    const int in = options.input_stays_open ? pipe_fds[0] : open(p.in_path.c_str(), O_RDONLY);
    const int o = options.output_to_pipe ? out_pipe[1]
                  : options.output_to    ? open(options.output_to->c_str(), O_WRONLY)
                                         : open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) _exit(121);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The program starts with the terminating signals at their defaults, as from a terminal,
    // whatever the test runner ignores or blocks; a signal that dumps a core leaves none.
    for (int sig : kTerminatingSignals) signal(sig, SIG_DFL);
    if (options.sigpipe_ignored) signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.as_a_user && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
      _exit(123);
    for (const EnvChange& c : env) {
      if (c.second) setenv(c.first.c_str(), c.second->c_str(), 1);
      else unsetenv(c.first.c_str());
    }
    execv(exe.c_str(), argv.data());
    _exit(122);
  }
  if (options.input_stays_open) {
    close(pipe_fds[0]);
    p.input_fd = pipe_fds[1];
  }
  if (options.output_to_pipe) {
    close(out_pipe[1]);
    if (options.output_pipe_closed) close(out_pipe[0]);
    else p.output_fd = out_pipe[0];
  }
  return p;
}

// Waits for a started program and collects its result; the files of its streams are removed.
// With a time limit, a program still running after it is killed (SIGKILL) and reported as such.
inline ProgramResult FinishProgram(const StartedProgram& p,
                                   std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  if (p.input_fd >= 0) close(p.input_fd);  // the end of input
  if (p.output_fd >= 0) close(p.output_fd);
  int status = 0;
  if (limit) {
    const auto deadline = std::chrono::steady_clock::now() + *limit;
    while (waitpid(p.pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    waitpid(p.pid, &status, 0);
  }
  ProgramResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(p.out_path);
  r.err = ReadFile(p.err_path);
  std::error_code ec;
  fs::remove(p.in_path, ec);
  fs::remove(p.out_path, ec);
  fs::remove(p.err_path, ec);
  return r;
}

// Runs `exe` with `args` in folder `cwd`, standard input from `input`, and waits for it.
// Standard input, output and error pass through files in `scratch` (default: `cwd`), which are
// removed afterwards.
inline ProgramResult RunProgram(const fs::path& exe, const std::vector<std::string>& args,
                                const fs::path& cwd, const std::string& input,
                                const std::vector<EnvChange>& env = {},
                                std::optional<fs::path> scratch = std::nullopt) {
  return FinishProgram(StartProgram(exe, args, cwd, input, env, scratch));
}

}  // namespace e2e
