// How long after tobrisk-hook exits its record reaches the app's session model: the real relay, the
// real session monitor on the Qt event loop, one event at a time.
//   ReloadLatency <tobrisk-hook> [events]     (TOBRISK_HOME and HOME should be temporary folders)
// Prints the distribution; exits 1 when any event took longer than the goal, 2 on a setup fault.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SessionMonitor.h"
#include "platform/QtMainLoop.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double goalMs = 50;

// Runs the relay on one event and returns when it has exited: the moment the latency counts from.
bool runRelay(const std::string& relay, const std::string& event, const std::string& ppid) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) == -1) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<std::string> argv = {relay, "--source", "claude", "--ppid", ppid};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, relay.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (spawned != 0) {
    ::close(in[1]);
    return false;
  }
  const bool written = ::write(in[1], event.data(), event.size()) ==
                       static_cast<ssize_t>(event.size());
  ::close(in[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ReloadLatency <tobrisk-hook> [events]\n");
    return 2;
  }
  const std::string relay = argv[1];
  const int events = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  QCoreApplication app(argc, argv);
  tobrisk::QtMainLoop loop;
  tobrisk::SessionMonitor monitor(loop);

  // The main thread notes when each session first shows in the model; the driver waits for it.
  std::mutex mutex;
  std::condition_variable seen;
  int shown = 0;  // sessions 0..shown-1 have reached the model
  std::vector<Clock::time_point> shownAt(static_cast<std::size_t>(events));
  monitor.onChange = [&] {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    for (const tobrisk::SessionRecord& record : monitor.records()) {
      if (record.key() == "claude-bench-" + std::to_string(shown) && shown < events) {
        shownAt[static_cast<std::size_t>(shown++)] = now;
        seen.notify_all();
      }
    }
  };
  monitor.start();
  if (!monitor.isListening() || !monitor.isWatchingFolder()) {
    std::fprintf(stderr, "ReloadLatency: the monitor could not listen or watch its folder\n");
    return 2;
  }

  std::vector<double> latencies;
  std::atomic<bool> failed{false};
  const std::string ppid = std::to_string(::getpid());
  std::thread driver([&] {
    for (int i = 0; i < events; ++i) {
      const std::string event = R"({"hook_event_name":"UserPromptSubmit","session_id":"bench-)" +
                                std::to_string(i) +
                                R"(","cwd":"/tmp/project","prompt":"Fix the login page"})";
      if (!runRelay(relay, event, ppid)) {
        failed = true;
        break;
      }
      const auto exited = Clock::now();
      std::unique_lock<std::mutex> lock(mutex);
      if (!seen.wait_for(lock, std::chrono::seconds(5), [&] { return shown > i; })) {
        failed = true;
        break;
      }
      // The model can have it before waitpid returns: the relay announces before it exits.
      const double ms =
          std::chrono::duration<double, std::milli>(shownAt[static_cast<std::size_t>(i)] - exited)
              .count();
      latencies.push_back(std::max(0.0, ms));
    }
    QMetaObject::invokeMethod(&app, [&app] { app.quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  driver.join();

  if (failed || latencies.empty()) {
    std::fprintf(stderr, "ReloadLatency: an event did not reach the model within 5 s\n");
    return 2;
  }
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&](double q) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
  };
  std::printf("events %zu  median %.2f ms  p95 %.2f ms  max %.2f ms  (goal: every one within %.0f ms)\n",
              sorted.size(), at(0.5), at(0.95), sorted.back(), goalMs);
  return sorted.back() <= goalMs ? 0 : 1;
}
