#include "tools/StatusLineMode.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "activity/ClaudeUsage.h"
#include "foundation/FileIO.h"
#include "tools/RunCommand.h"
#include "installers/StatusLineInstaller.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

extern char** environ;

namespace tobrisk::StatusLineMode {

namespace fs = std::filesystem;

namespace {

int openRetrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd != -1 || errno != EINTR) return fd;
  }
}

// Through .{name}.{pid}.tmp and one rename, so overlapping runs and readers never see half a file.
bool replacePrivately(const fs::path& file, std::string_view bytes) {
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." +
                                                   std::to_string(::getpid()) + ".tmp");
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  UniqueFd fd(openRetrying(temporary.c_str(), flags, 0600));
  if (!fd && errno == EEXIST) {
    // Left by a killed run that had our process id.
    ::unlink(temporary.c_str());
    fd.reset(openRetrying(temporary.c_str(), flags, 0600));
  }
  if (!fd) return false;
  // The umask may have taken bits away, never added any; fchmod makes the mode exact anyway.
  const bool written = ::fchmod(fd.get(), 0600) == 0 && FileIO::writeAll(fd.get(), bytes) &&
                       ::close(fd.release()) == 0 && ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

// Feeds the command's standard input. Broken pipes are expected (the command may never read), so
// SIGPIPE is held in this thread only: the write then fails with EPIPE instead of ending us.
void feed(UniqueFd pipe, const std::string& input, int restFd) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  if (!FileIO::writeAll(pipe.get(), input) || restFd < 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(restFd, buffer, sizeof buffer);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) return;
    if (!FileIO::writeAll(pipe.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
      return;
    }
  }
}

// Starts /bin/sh -c command reading from `input`; 0 or an errno value.
int spawnShell(const std::string& command, int input, pid_t& child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  // The relay ignores SIGPIPE; the user's command gets the ordinary action back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string shell = "/bin/sh";
  std::string flag = "-c";
  std::string text = command;
  char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
  const int status = ::posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return status;
}

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool recordSnapshot(std::string_view input, double now) {
  try {
    const std::optional<std::string> snapshot = ClaudeUsage::record(input, now);
    if (!snapshot) return false;
    TobriskPaths::ensureDirectory(ClaudeUsage::usageDirectory());
    return replacePrivately(ClaudeUsage::snapshotFile(), *snapshot);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<int> runCommand(const std::string& command, std::string input, int restFd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == -1) return std::nullopt;
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  pid_t child = 0;
  if (spawnShell(command, readEnd.get(), child) != 0) return std::nullopt;
  readEnd.reset();

  // The thread owns what it touches, so it can be left behind when a process the command started
  // keeps the pipe open without reading: the relay must still end when the command does.
  struct Feed {
    std::string input;
    UniqueFd pipe;
    std::atomic<bool> finished = false;
  };
  auto shared = std::make_shared<Feed>();
  shared->input = std::move(input);
  shared->pipe = std::move(writeEnd);
  std::optional<std::thread> feeder;
  try {
    feeder.emplace([shared, restFd] {
      feed(std::move(shared->pipe), shared->input, restFd);
      shared->finished = true;
    });
  } catch (const std::system_error&) {
    // Without a thread, writing here could block for good; the command reads an empty input.
    shared->pipe.reset();
  }

  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited == -1 && errno == EINTR);
  if (feeder) {
    if (shared->finished) {
      feeder->join();
    } else {
      feeder->detach();
    }
  }
  if (waited == -1) return 0;
  return RunCommand::resultFromWaitStatus(status);
}

int run() {
  try {
    std::string input = FileIO::readAll(STDIN_FILENO, maxInputBytes + 1);
    const bool whole = input.size() <= maxInputBytes;
    if (whole) recordSnapshot(input, secondsSince1970());
    const std::optional<std::string> command =
        StatusLineInstaller::originalCommand(StatusLineInstaller::originalFile());
    if (!command) return 0;
    return runCommand(*command, std::move(input), whole ? -1 : STDIN_FILENO).value_or(0);
  } catch (...) {
    return 0;
  }
}

}  // namespace tobrisk::StatusLineMode
