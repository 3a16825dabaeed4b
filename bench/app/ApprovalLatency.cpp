// The relay's time on a permission request that the app holds and answers 1 ms later (the click
// path without the pointer: the approval server resolves the waiting request), against the same
// relay on an ordinary event. The real relay, the real approval server on the Qt event loop.
//   ApprovalLatency <tobrisk-hook> [rounds]     (TOBRISK_HOME and HOME should be temporary folders)
// Prints the medians; exits 1 when the held request costs the relay, beyond the time the app held
// it, more than its ordinary event (with 25 % to spare for the socket), 2 on a setup fault.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ApprovalCenter.h"
#include "app/Preferences.h"
#include "platform/QtMainLoop.h"
#include "session/TobriskPaths.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double answerAfter = 0.001;  // seconds
constexpr double spare = 1.25;

// Runs the relay on one event; the wall time from spawn to exit in ms, or a negative number when
// it failed. `output` gets what it wrote.
double runRelay(const std::string& relay, const std::string& event, const std::string& ppid,
                std::string& output) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) == -1 || ::pipe2(out, O_CLOEXEC) == -1) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv = {relay, "--source", "claude", "--ppid", ppid};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = ::posix_spawn(&pid, relay.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return -1;
  }
  const bool written =
      ::write(in[1], event.data(), event.size()) == static_cast<ssize_t>(event.size());
  ::close(in[1]);
  output.clear();
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n == -1 && errno == EINTR) continue;
    if (n == -1) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ApprovalLatency <tobrisk-hook> [rounds]\n");
    return 2;
  }
  const std::string relay = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  QCoreApplication app(argc, argv);
  tobrisk::QtMainLoop loop;
  tobrisk::TobriskPaths::ensureDirectory(tobrisk::TobriskPaths::supportDirectory());
  tobrisk::Preferences prefs(tobrisk::TobriskPaths::supportDirectory() / "bench-settings.json");
  tobrisk::ApprovalCenter approvals(loop, prefs);

  // Each request that arrives is answered "allow" 1 ms later, once.
  std::map<std::string, tobrisk::Cancellable> clicks;
  // Where a held request's time goes: from the relay's start to the request held, to the answer.
  std::vector<double> arrive, resolved;
  std::atomic<Clock::rep> t0{0};  // the held relay's start, set by the driver
  auto since = [&t0] {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch() -
                                                     Clock::duration(t0.load()))
        .count();
  };
  approvals.onChange = [&] {
    for (const tobrisk::ApprovalCenter::Pending& pending : approvals.pending()) {
      const std::string key = pending.request.key();
      if (clicks.contains(key)) continue;
      arrive.push_back(since());
      clicks.emplace(key, loop.after(answerAfter, [&approvals, &resolved, since, key] {
        approvals.resolve(key, tobrisk::ApprovalResponse{tobrisk::ApprovalDecision::allow, {}, {}});
        resolved.push_back(since());
      }));
    }
  };
  approvals.start();
  if (!approvals.started()) {
    std::fprintf(stderr, "ApprovalLatency: the approval server could not listen\n");
    return 2;
  }

  std::vector<double> ordinary, held;
  std::atomic<bool> failed{false};
  const std::string ppid = std::to_string(::getpid());
  std::thread driver([&] {
    std::string output;
    for (int i = 0; i < rounds && !failed; ++i) {
      const std::string session = "bench-" + std::to_string(i);
      // Alternating, so a drift of the machine's speed moves both alike.
      const std::string plain = R"({"hook_event_name":"PostToolUse","session_id":")" + session +
                                R"(","cwd":"/tmp/project","tool_name":"Bash",)"
                                R"("tool_input":{"command":"npm test"}})";
      const std::string asking =
          R"({"hook_event_name":"PermissionRequest","session_id":")" + session +
          R"(","cwd":"/tmp/project","tool_name":"Bash","tool_input":{"command":"npm run build"},)"
          R"("permission_suggestions":[]})";
      const double a = runRelay(relay, plain, ppid, output);
      t0 = Clock::now().time_since_epoch().count();
      const double b = runRelay(relay, asking, ppid, output);
      if (a < 0 || b < 0 || output.find("\"allow\"") == std::string::npos) {
        failed = true;
        break;
      }
      ordinary.push_back(a);
      held.push_back(b);
    }
    QMetaObject::invokeMethod(
        &app, [&app] { app.quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  driver.join();

  if (failed || held.empty()) {
    std::fprintf(stderr, "ApprovalLatency: a relay failed or was not answered allow\n");
    return 2;
  }
  if (arrive.size() != held.size() || resolved.size() != held.size()) {
    std::fprintf(stderr, "ApprovalLatency: a request was not held once\n");
    return 2;
  }
  // The relay's own time on a held request: all of it but the time the app held it (the 1 ms and
  // the timer's lateness).
  std::vector<double> own;
  for (std::size_t i = 0; i < held.size(); ++i) own.push_back(held[i] - (resolved[i] - arrive[i]));
  const double plain = median(ordinary), asked = median(held), beyond = median(own);
  std::printf(
      "rounds %zu  ordinary event %.2f ms  held request %.2f ms, of which the relay's own %.2f ms "
      "(in the server after %.2f ms, answered after %.2f ms)  goal: at most %.2f ms\n",
      held.size(), plain, asked, beyond, median(arrive), median(resolved), plain * spare);
  return beyond <= plain * spare ? 0 : 1;
}
