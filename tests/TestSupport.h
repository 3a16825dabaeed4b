#pragma once

// Helpers shared by the tests: temporary folders, environment guards, files, and running programs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tobrisk::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tobrisk-test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) one environment variable; restores the old value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { apply(old_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& text,
                      mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

// The file's bytes, or empty text when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline mode_t fileMode(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == -1) return 0;
  return info.st_mode & 07777;
}

using Environment = std::map<std::string, std::string>;

inline Environment currentEnvironment() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

struct ProgramRun {
  std::vector<std::string> argv;        // argv[0] is the program (searched in PATH when no slash)
  std::optional<Environment> env;       // the child's whole environment; nullopt inherits ours
  std::string stdinData;                // written to the child's standard input
  bool keepStdinOpen = false;           // when true, standard input is never closed by us
  std::optional<std::filesystem::path> cwd;
  double timeoutSeconds = 30;           // then the child gets SIGKILL and timedOut is set
};

struct ProgramResult {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;     // the signal that ended it, 0 when it exited
  std::string out, err;
  bool timedOut = false;
};

// Runs a program to completion, feeding stdin and collecting both outputs without deadlock.
inline ProgramResult runProgram(const ProgramRun& run) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) == -1 || ::pipe2(out, O_CLOEXEC) == -1 ||
      ::pipe2(err, O_CLOEXEC) == -1)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (run.cwd) posix_spawn_file_actions_addchdir_np(&actions, run.cwd->c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (const auto& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  char** envArg = environ;
  if (run.env) {
    for (const auto& [k, v] : *run.env) envStrings.push_back(k + "=" + v);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    envArg = envp.data();
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envArg);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ProgramResult result;
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    result.exitCode = 127;
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  // Keep writes from blocking the loop; a child that exits early must not kill us with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = in[1];
  if (run.stdinData.empty() && !run.keepStdinOpen) {
    ::close(inFd);
    inFd = -1;
  }
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(run.timeoutSeconds * 1000));
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    int map[3];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        map[n++] = i;
      }
    bool wantWrite = inFd >= 0 && written < run.stdinData.size();
    if (wantWrite) {
      p[n] = {inFd, POLLOUT, 0};
      map[n++] = 2;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int ready = ::poll(p, static_cast<nfds_t>(n), static_cast<int>(left));
    if (ready == -1 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (map[i] == 2) {
        ssize_t w = ::write(inFd, run.stdinData.data() + written, run.stdinData.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w == -1 && errno != EAGAIN && errno != EINTR) written = run.stdinData.size();
        if (written >= run.stdinData.size() && !run.keepStdinOpen) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[map[i]], buffer, sizeof buffer);
      if (r > 0) {
        sinks[map[i]]->append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[map[i]]);
        fds[map[i]] = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  if (inFd >= 0) ::close(inFd);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  ::sigaction(SIGPIPE, &old, nullptr);
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Whether `condition` holds within `seconds`, asked every `pollMs`: for what another process or
// the X server does in its own time.
inline bool within(double seconds, const std::function<bool()>& condition, int pollMs = 50) {
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < limit) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return condition();
}

}  // namespace tobrisk::test

namespace tobrisk::test {

// Sets the process's file-mode creation mask; restores the old one on destruction.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace tobrisk::test

namespace tobrisk::test {

// The NULL-terminated char* array exec and posix_spawn take, owning its strings: from a word list
// (argv) or an environment map (envp).
class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> words) : strings_(std::move(words)) { point(); }
  explicit CStringArray(const Environment& env) {
    for (const auto& [name, value] : env) strings_.push_back(name + "=" + value);
    point();
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char** data() { return pointers_.data(); }

 private:
  void point() {
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace tobrisk::test
