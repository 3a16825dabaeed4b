#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "activity/ServiceSpec.h"
#include "session/SessionRecord.h"
#include "app/Preferences.h"
#include "monitors/ServiceProbes.h"
#include "app/Shell.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// What the service monitor asks of the machine besides the probes: the container tool, process
// signals and the user's confirmation. Every call but confirm() blocks its thread and may run on
// any thread; confirm() runs on the main thread.
class ServiceCommandSystem {
 public:
  virtual ~ServiceCommandSystem() = default;
  // The path of a tool in Shell's search folders, or nothing.
  virtual std::optional<std::string> find(std::string_view tool) = 0;
  // The program run directly with these arguments, no working folder and no extra environment;
  // nothing when it cannot be started.
  virtual std::optional<Shell::Result> run(const std::string& executable,
                                           const std::vector<std::string>& arguments,
                                           double timeout) = 0;
  // The process's start time (seconds since 1970), or nothing when it is gone or unreadable.
  virtual std::optional<double> startTime(std::int32_t pid) = 0;
  // Sends the signal; failures are ignored.
  virtual void signal(std::int32_t pid, int signal) = 0;
  virtual void sleep(double seconds) = 0;
  // Asks the user; true for the first (default) button.
  virtual bool confirm(const std::string& message, const std::string& informative,
                       const std::string& accept, const std::string& cancel) = 0;
};

// The machine itself: Shell, /proc, kill(2) and a Qt message box.
class LocalServiceCommandSystem final : public ServiceCommandSystem {
 public:
  std::optional<std::string> find(std::string_view tool) override;
  std::optional<Shell::Result> run(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   double timeout) override;
  std::optional<double> startTime(std::int32_t pid) override;
  void signal(std::int32_t pid, int signal) override;
  void sleep(double seconds) override;
  bool confirm(const std::string& message, const std::string& informative,
               const std::string& accept, const std::string& cancel) override;
};

// Watches the user's local services (ports, containers, Compose projects), the containers it
// adopts by itself and the project dev servers it discovers, and turns them into records for the
// island: a service that went down, one that came back, a listening port, a dev server. A poll
// runs every 20 s; its probes and the container listing run on a worker thread and the answers
// are folded in on the main thread. Main thread only; the loop must outlive it.
class ServiceMonitor final {
 public:
  using Listener = ServiceProbes::Listener;
  using Discovered = ServiceProbes::Discovered;

  // One spec's latest answer; `up` is absent until it is checked.
  struct Status {
    ServiceSpec spec;
    std::optional<bool> up;
    bool operator==(const Status&) const = default;
  };

  static constexpr double pollInterval = 20;
  static constexpr double pollTolerance = 4;
  static constexpr double dockerTimeout = 8;
  // A recovery shows this long; a dev server in the brief mode this long after it appeared.
  static constexpr double recoveryLifetime = 30;
  static constexpr double briefLifetime = 60;

  // The machine itself.
  explicit ServiceMonitor(MainLoop& loop);
  ServiceMonitor(MainLoop& loop, std::shared_ptr<ServiceProbeSystem> probes,
                 std::shared_ptr<ServiceCommandSystem> commands, ServiceProbes::Options options);
  ServiceMonitor(const ServiceMonitor&) = delete;
  ServiceMonitor& operator=(const ServiceMonitor&) = delete;
  // Waits for a poll or action in flight (bounded by the tools' time-outs).
  ~ServiceMonitor();

  const std::vector<SessionRecord>& records() const { return records_; }
  // One entry per spec, watched entries first, then adopted specs by id.
  const std::vector<Status>& statuses() const { return statuses_; }
  // The discovered dev servers by port.
  const std::vector<Discovered>& discovered() const { return discovered_; }
  // Called on the main thread after the records changed; set by start-up.
  std::function<void()> onChange;

  // Applies the settings, rebuilds the records, and polls at once and every 20 s while anything
  // is to be watched.
  void configure(bool enabled, std::vector<std::string> entries, AutoServerMode autoServers,
                 bool autoContainers);
  // Starts one poll unless one is in flight or nothing is to be watched.
  void poll();

  // Asks the user, then kill(port); `done` gets nothing when the user cancelled.
  void confirmAndKill(std::int64_t port, std::function<void(std::optional<bool>)> done);
  // Stops whatever listens on the port (terminate, then kill after 3 s); `done` gets whether the
  // port no longer takes loopback connections.
  void kill(std::int64_t port, std::function<void(bool)> done);
  // `done` gets whether docker restarted the container (exit status 0).
  void restartContainer(const std::string& container, std::function<void(bool)> done);
  // `done` gets whether the project had containers and docker restarted them.
  void restartProject(const std::string& project, std::function<void(bool)> done);

  bool enabled() const { return enabled_; }
  bool polling() const { return polling_; }
  // Work on worker threads whose answer has not been applied yet.
  std::size_t workInFlight() const { return workers_.size(); }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 private:
  // A failure text, translated on the main thread.
  struct Reason {
    std::string_view text;
    std::string argument;
  };
  struct Snapshot {
    std::vector<ServiceSpec> specs;
    AutoServerMode autoServers = AutoServerMode::off;
    bool autoContainers = false;
    std::set<std::string> adopted;
    std::set<std::int64_t> watchedPorts;
    std::vector<Discovered> discovered;
    std::map<std::string, Listener> listeners;
    double now = 0;
  };
  struct Answers {
    std::map<std::string, bool> up;
    std::map<std::string, Reason> reasons;
    std::map<std::string, Listener> listeners;
    std::optional<std::vector<Discovered>> servers;
    std::optional<std::vector<ServiceSpec::DockerState>> states;
    std::set<std::string> quiet;
  };
  // A process found listening, with its start time to recognise it again.
  struct Target {
    std::int32_t pid = 0;
    double startTime = 0;
  };

  std::vector<ServiceSpec> specs() const;
  bool nothingToWatch() const;
  static Answers cycle(const Snapshot& snapshot, const ServiceProbes& probes,
                       ServiceCommandSystem& commands);
  // Everything after the first listing, on a worker thread.
  static bool killBlocking(std::int64_t port, const std::vector<Target>& found,
                           const ServiceProbes& probes, ServiceCommandSystem& commands);
  static std::vector<Target> targets(std::int64_t port, const ServiceProbes& probes,
                                     ServiceCommandSystem& commands);
  void apply(Answers answers, double now);
  void adoptContainers(const std::vector<ServiceSpec::DockerState>& states);
  void rebuild(double now);
  static void describe(SessionRecord& record, std::int64_t port, const std::string& label,
                       const std::optional<Listener>& listener);
  void killed(std::int64_t port, bool closed);

  // Runs `work` on a worker thread and `done` with its answer on the main loop, unless the
  // monitor is gone by then.
  template <typename Result>
  void background(std::function<Result()> work, std::function<void(Result)> done);

  MainLoop& loop_;
  std::shared_ptr<ServiceProbeSystem> probeSystem_;
  std::shared_ptr<ServiceCommandSystem> commands_;
  std::shared_ptr<ServiceProbes> probes_;

  std::vector<SessionRecord> records_;
  std::vector<Status> statuses_;
  std::vector<Discovered> discovered_;
  std::vector<ServiceSpec> watched_;
  std::map<std::string, ServiceSpec> auto_;
  AutoServerMode autoServers_ = AutoServerMode::off;
  bool autoContainers_ = false;
  bool discoveredOnce_ = false;
  Cancellable timer_;
  std::map<std::string, int> failures_;
  std::map<std::string, double> downSince_;
  std::map<std::string, std::pair<double, ServiceSpec>> recovered_;
  std::map<std::string, std::string> reason_;
  bool polling_ = false;
  std::set<std::string> seenUp_;
  std::map<std::string, double> listeningSince_;
  std::map<std::string, Listener> listeners_;

  bool enabled_ = false;
  int configurations_ = 0;
  std::uint64_t nextWorker_ = 0;
  std::map<std::uint64_t, std::thread> workers_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
