#include "app/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/Text.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

extern char** environ;

namespace tobrisk::Shell {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The threads run() uses: started as runs arrive, at most maxWorkers of them, each ending once
// nothing waits, so an idle app holds none.
class WorkerPool {
 public:
  void submit(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (running_ >= maxWorkers) return;
    try {
      std::thread([this] { work(); }).detach();
    } catch (...) {
      queue_.pop_back();
      throw;
    }
    ++running_;
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          --running_;
          return;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
};

// Made once and never destroyed: a worker may still be finishing a child while the app exits.
WorkerPool& workers() {
  static WorkerPool* const pool = new WorkerPool;
  return *pool;
}

Environment ownEnvironment() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

Clock::time_point after(Clock::time_point start, double seconds) {
  // A time-out too large to represent (or not a number) never fires.
  if (!(seconds < 1e9)) return Clock::time_point::max();
  return start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(std::max(seconds, 0.0)));
}

int millisecondsUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60'000));
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

std::int32_t statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return -1;
}

// posix_spawn's attributes and file actions as one RAII value.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Environment childEnvironment(const Environment& own, const Environment& extra) {
  Environment env = own;
  env["GIT_TERMINAL_PROMPT"] = "0";
  env["GH_PROMPT_DISABLED"] = "1";
  // An empty PATH counts as none: appended as it is, it would put the working folder on the path.
  auto path = own.find("PATH");
  env["PATH"] =
      "/opt/homebrew/bin:/usr/local/bin:" +
      (path != own.end() && !path->second.empty() ? path->second : std::string("/usr/bin:/bin"));
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

std::optional<Result> runBlocking(const std::string& executable,
                                  const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& cwd, const Environment& env,
                                  double timeout) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) == -1) return std::nullopt;
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!devNull) return std::nullopt;

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, devNull.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, devNull.get(), STDERR_FILENO);
  // Descriptors that libraries opened without close-on-exec stay out of the child too.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // The app ignores SIGPIPE and blocks nothing; the child starts with every signal at default.
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argvStrings;
  argvStrings.push_back(executable);
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : childEnvironment(ownEnvironment(), env))
    envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    envp.data()) != 0)
    return std::nullopt;
  writeEnd.reset();
  devNull.reset();

  // The child is reaped only at the very end: until then its number, and so its process group's,
  // cannot be taken by another process, and signalling the group never reaches a stranger.
  UniqueFd exitFd(pidfdOpen(pid));
  bool exited = false;
  auto checkExit = [&] {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc == -1 && errno == EINTR);
    if (rc == 0 && info.si_pid == pid) exited = true;
  };

  std::string output;
  Clock::time_point deadline = after(Clock::now(), timeout);
  bool terminating = false;
  while (readEnd || !exited) {
    pollfd fds[2];
    nfds_t count = 0;
    if (readEnd) fds[count++] = {readEnd.get(), POLLIN, 0};
    if (exitFd && !exited) fds[count++] = {exitFd.get(), POLLIN, 0};
    int wait = millisecondsUntil(deadline);
    // Without a pidfd the child's exit is only seen by asking, so ask often.
    if (!exitFd && !exited) wait = wait < 0 ? 50 : std::min(wait, 50);
    int ready = ::poll(fds, count, wait);
    // A failing poll cannot wait for anything: end the child as at the time-out.
    if (ready == -1 && errno != EINTR) deadline = Clock::now();
    if (ready > 0 && readEnd && fds[0].revents != 0) {
      char buffer[16384];
      ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        readEnd.reset();
      }
    }
    if (!exited) checkExit();
    if (Clock::now() < deadline) continue;
    // The child itself is signalled too, in case it left the group.
    int signal = terminating ? SIGKILL : SIGTERM;
    ::kill(-pid, signal);
    ::kill(pid, signal);
    if (!terminating) {
      terminating = true;
      deadline = after(Clock::now(), killGrace);
      continue;
    }
    // Whatever still holds the pipe may be outside the group: stop reading.
    readEnd.reset();
    break;
  }
  int waitStatus = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &waitStatus, 0);
  } while (done == -1 && errno == EINTR);
  return Result{done == pid ? statusOf(waitStatus) : -1, Text::repairUTF8(output)};
}

void run(MainLoop& loop, std::string executable, std::vector<std::string> arguments,
         std::optional<std::string> cwd, Environment env, double timeout,
         std::function<void(std::optional<Result>)> done) {
  workers().submit([poster = loop.poster(), executable = std::move(executable),
                    arguments = std::move(arguments), cwd = std::move(cwd), env = std::move(env),
                    timeout, done = std::move(done)] {
    std::optional<Result> result = runBlocking(executable, arguments, cwd, env, timeout);
    poster->post([done, result = std::move(result)] { done(result); });
  });
}

std::vector<fs::path> searchFolders() {
  fs::path home = TobriskPaths::home();
  return {"/opt/homebrew/bin",
          "/usr/local/bin",
          "/usr/bin",
          "/bin",
          "/Applications/Docker.app/Contents/Resources/bin",
          home / ".docker/bin",
          home / ".orbstack/bin",
          home / ".local/bin"};
}

std::optional<std::string> find(std::string_view name, std::span<const fs::path> folders) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> find(std::string_view name) {
  std::vector<fs::path> folders = searchFolders();
  return find(name, folders);
}

}  // namespace tobrisk::Shell
