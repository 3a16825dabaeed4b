#include "tools/RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "activity/BuildLogs.h"
#include "tools/CommandLineTool.h"
#include "foundation/Error.h"
#include "activity/ErrorScanner.h"
#include "foundation/FileIO.h"
#include "session/ProcessInspector.h"
#include "session/Redactor.h"
#include "session/SessionStore.h"
#include "foundation/Text.h"
#include "installers/ShellCommandFilter.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

extern char** environ;  // handed to the command as it stands

namespace tobrisk::RunCommand {

namespace fs = std::filesystem;

namespace {

// Large reads from large pipes: a command that writes fast should not wait on us.
constexpr std::size_t chunkSize = 131072;
constexpr int pipeBytes = 1 << 20;

// A closed standard descriptor would be taken by the first pipe, and the child's output would then
// go astray; /dev/null fills the gap.
void ensureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened != -1 && opened != fd) ::close(opened);
    }
  }
}

// A new, empty log that only the user can read; a file or link left at the name is replaced.
UniqueFd createLog(const fs::path& path) {
  ::unlink(path.c_str());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd) ::fchmod(fd.get(), 0600);
  return fd;
}

// Writes all bytes to the terminal side; a descriptor that stops taking them loses the rest of
// this chunk only.
void passThrough(int to, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(to, data, size);
    if (n == -1 && errno == EINTR) continue;
    if (n == -1 && errno == EAGAIN) {
      pollfd p{to, POLLOUT, 0};
      if (::poll(&p, 1, -1) == -1 && errno != EINTR) return;
      continue;
    }
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// What the two copiers share: the log and the scanner, one chunk at a time under the lock.
struct Output {
  std::mutex lock;
  UniqueFd log;
  ErrorScanner scanner;

  void record(const char* data, std::size_t size, bool isStderr) {
    std::lock_guard<std::mutex> guard(lock);
    if (log) FileIO::writeAll(log.get(), std::string_view(data, size));
    scanner.feed(std::string_view(data, size), isStderr);
  }
};

struct Stream {
  UniqueFd from;
  int to;
  bool isStderr;
};

// One copier: the pipe to its terminal descriptor, live, chunk by chunk, until end of input.
void pump(Stream& stream, Output& output) {
  std::unique_ptr<char[]> buffer(new char[chunkSize]);
  for (;;) {
    ssize_t n = ::read(stream.from.get(), buffer.get(), chunkSize);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    auto size = static_cast<std::size_t>(n);
    passThrough(stream.to, buffer.get(), size);
    output.record(buffer.get(), size, stream.isStderr);
  }
  stream.from.reset();
}

// Both pipes on the calling thread, for when no copier thread can be started.
void pumpTogether(std::vector<Stream*> streams, Output& output) {
  std::unique_ptr<char[]> buffer(new char[chunkSize]);
  while (!streams.empty()) {
    std::vector<pollfd> polls;
    for (Stream* s : streams) polls.push_back({s->from.get(), POLLIN, 0});
    if (::poll(polls.data(), polls.size(), -1) == -1) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = polls.size(); i-- > 0;) {
      if (polls[i].revents == 0) continue;
      Stream& s = *streams[i];
      ssize_t n = ::read(s.from.get(), buffer.get(), chunkSize);
      if (n == -1 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        s.from.reset();
        streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      passThrough(s.to, buffer.get(), static_cast<std::size_t>(n));
      output.record(buffer.get(), static_cast<std::size_t>(n), s.isStderr);
    }
  }
}

struct Pipe {
  UniqueFd read, write;
};

std::optional<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == -1) return std::nullopt;
  (void)::fcntl(fds[1], F_SETPIPE_SZ, pipeBytes);  // the default is kept when this is refused
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Starts the command with its output on the pipes; 0 or an errno value.
int spawn(const std::vector<std::string>& command, const Pipe& out, const Pipe& err,
          pid_t& child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_addclose(&actions, out.read.get());
  posix_spawn_file_actions_addclose(&actions, out.write.get());
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  posix_spawn_file_actions_addclose(&actions, err.read.get());
  posix_spawn_file_actions_addclose(&actions, err.write.get());

  // The tool ignores or holds some signals; the command starts with the ordinary ones.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) child = 0;
  return status;
}

void setSignalAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Terminate and hang-up are held in every thread of the tool and taken by one thread that passes
// them on to the command, so the tool outlives them and still reports how the command ended.
sigset_t relayedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void startRelay(pid_t child) {
  try {
    std::thread([child] {
      sigset_t set = relayedSignals();
      for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0 && child > 0) ::kill(child, signal);
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the signals stay held and the command runs on unbothered.
  }
}

}  // namespace

SessionState finishedState(std::int32_t result) {
  if (result == 0) return SessionState::done;
  if (result == 130 || result == 143) return SessionState::ended;
  return SessionState::failed;
}

std::int32_t resultFromWaitStatus(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::string makeRunID() {
  unsigned char bytes[4] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    auto mixed = static_cast<std::uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^
        (static_cast<std::uint64_t>(::getpid()) << 16));
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  return "run-" + std::string(text, 8);
}

int run(const std::vector<std::string>& command) {
  // Held from the start, so a terminate that comes before the relay thread runs still reaches the
  // command, and the record always gets its end.
  sigset_t relayed = relayedSignals();
  ::pthread_sigmask(SIG_BLOCK, &relayed, nullptr);
  // A caller that ignores SIGCHLD leaves the command to be reaped by the kernel: waitpid could
  // then not tell how it ended, and a failed command would be reported as a success.
  setSignalAction(SIGCHLD, SIG_DFL);
  ensureStandardDescriptors();
  const double now = CommandLineTool::now();
  const std::string id = makeRunID();
  const std::string cwd = CommandLineTool::currentFolder();
  const std::map<std::string, std::string> env = CommandLineTool::terminalEnvironment();
  const std::int32_t me = ::getpid();
  std::optional<std::string> tty;
  std::optional<double> startTime;
  if (std::optional<ProcessInspector::Info> agent = ProcessInspector::agentProcess(me)) {
    tty = agent->tty;
    if (agent->pid == me) startTime = agent->startTime;
  }

  std::string joined;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += command[i];
  }
  const std::string commandLine = Redactor::redact(joined, std::nullopt);
  // The word itself may be a secret (TOKEN=... make), so it is shown redacted like the rest.
  const std::string tool =
      Redactor::redact(ShellCommandFilter::programName(command.front()), std::nullopt);

  // A support folder that another user can change is treated as none: the command runs, but no
  // log and no record are written into it.
  const bool recording = !TobriskPaths::supportProblem();
  const fs::path logURL = BuildLogs::logURL(id);
  Output output;
  if (recording) {
    try {
      TobriskPaths::ensureDirectory(logURL.parent_path());
    } catch (const std::exception&) {
      // Only the log is lost.
    }
    BuildLogs::prune(7, 50);
    output.log = createLog(logURL);
  }

  const fs::path sessions = TobriskPaths::sessionsDirectory();
  auto publish = [&](const std::function<void(SessionRecord&)>& change) {
    if (!recording) return;
    try {
      SessionStore::update(Source::build, id, sessions, [&](std::optional<SessionRecord>& stored) {
        if (!stored) stored = SessionRecord(Source::build, id, cwd, now);
        change(*stored);
      });
    } catch (const std::exception&) {
      // The run goes on without its record.
    }
    SessionStore::postChangeNotification();
  };
  publish([&](SessionRecord& r) {
    r.state = SessionState::working;
    r.tool = tool;
    r.summary = commandLine;
    r.turnStartedAt = now;
    r.stateSince = now;
    r.updatedAt = now;
    r.lastEvent = "start";
    r.host = HostInfo::fromEnvironment(env, tty);
    r.pid = me;
    r.pidStartTime = startTime;
    r.logPath = Text::repairUTF8(logURL.string());
  });

  pid_t child = 0;
  int spawnStatus = 0;
  std::optional<Pipe> outPipe = makePipe();
  std::optional<Pipe> errPipe = outPipe ? makePipe() : std::nullopt;
  if (!outPipe || !errPipe) {
    spawnStatus = errno;
  } else {
    spawnStatus = spawn(command, *outPipe, *errPipe, child);
    outPipe->write.reset();
    errPipe->write.reset();
  }
  setSignalAction(SIGINT, SIG_IGN);  // the terminal sends it to the command directly
  setSignalAction(SIGPIPE, SIG_IGN);
  startRelay(child);

  if (spawnStatus != 0) {
    const std::string reason = command.front() + ": " + errnoMessage(spawnStatus);
    CommandLineTool::say(reason);
    publish([&](SessionRecord& r) {
      r.state = SessionState::failed;
      r.summary = Redactor::redact(reason, std::nullopt);
      r.stateSince = CommandLineTool::now();
      r.updatedAt = CommandLineTool::now();
      r.lastEvent = "exit";
      r.pid.reset();
      r.pidStartTime.reset();
      r.exitCode = 127;
    });
    return 127;
  }

  Stream streams[2] = {{std::move(outPipe->read), 1, false}, {std::move(errPipe->read), 2, true}};
  std::vector<std::thread> copiers;
  std::vector<Stream*> unpumped;
  for (Stream& s : streams) {
    try {
      copiers.emplace_back([&s, &output] { pump(s, output); });
    } catch (const std::system_error&) {
      unpumped.push_back(&s);
    }
  }
  if (!unpumped.empty()) pumpTogether(unpumped, output);

  int status = 0;
  while (::waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) {
      status = 0;
      break;
    }
  }
  for (std::thread& t : copiers) t.join();

  std::optional<std::string> best;
  {
    std::lock_guard<std::mutex> guard(output.lock);
    output.scanner.finish();
    best = output.scanner.best();
  }
  output.log.reset();

  const std::int32_t exitCode = resultFromWaitStatus(status);
  const double finished = CommandLineTool::now();
  publish([&](SessionRecord& r) {
    r.state = finishedState(exitCode);
    if (exitCode == 0) {
      r.summary = commandLine;
      r.detail.reset();
    } else {
      r.summary = Redactor::redact(best.value_or("exit " + std::to_string(exitCode)), std::nullopt);
      r.detail = commandLine;
    }
    r.stateSince = finished;
    r.updatedAt = finished;
    r.lastEvent = "exit";
    r.pid.reset();
    r.pidStartTime.reset();
    r.exitCode = exitCode;
  });
  return exitCode;
}

}  // namespace tobrisk::RunCommand
