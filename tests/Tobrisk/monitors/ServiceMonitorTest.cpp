#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>

#include "FakeServiceProbeSystem.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/ServiceMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ManualMainLoop;
using Status = ServiceMonitor::Status;

// Docker answers from a table, processes from a table of start times, the user from a flag; every
// call recorded. Safe to call from the monitor's worker threads.
class FakeCommands final : public ServiceCommandSystem {
 public:
  struct Call {
    std::vector<std::string> arguments;
    double timeout = 0;
    bool operator==(const Call&) const = default;
  };

  bool dockerMissing = false;
  std::map<std::vector<std::string>, Shell::Result> outputs;  // others exit 1 without output
  // Each read takes the next start time of the process; the last one stays.
  std::map<std::int32_t, std::vector<double>> starts;
  bool accept = true;
  // Runs after each signal, on the caller's thread.
  std::function<void(std::int32_t, int)> onSignal;

  std::optional<std::string> find(std::string_view tool) override {
    if (dockerMissing || tool != "docker") return std::nullopt;
    return "/usr/bin/docker";
  }
  std::optional<Shell::Result> run(const std::string&, const std::vector<std::string>& arguments,
                                   double timeout) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({arguments, timeout});
    auto found = outputs.find(arguments);
    return found == outputs.end() ? Shell::Result{1, ""} : found->second;
  }
  std::optional<double> startTime(std::int32_t pid) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = starts.find(pid);
    if (found == starts.end() || found->second.empty()) return std::nullopt;
    const double start = found->second.front();
    if (found->second.size() > 1) found->second.erase(found->second.begin());
    return start;
  }
  void signal(std::int32_t pid, int signal) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signals_.emplace_back(pid, signal);
    }
    if (onSignal) onSignal(pid, signal);
  }
  void sleep(double seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(seconds);
  }
  bool confirm(const std::string& message, const std::string& informative,
               const std::string& acceptLabel, const std::string& cancelLabel) override {
    asked_.push_back({message, informative, acceptLabel, cancelLabel});
    return accept;
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::pair<std::int32_t, int>> signals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signals_;
  }
  std::vector<double> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  const std::vector<std::vector<std::string>>& asked() const { return asked_; }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<std::pair<std::int32_t, int>> signals_;
  std::vector<double> sleeps_;
  std::vector<std::vector<std::string>> asked_;
};

const std::vector<std::string> listingArguments = {"ps", "-a", "--format",
                                                   std::string(ServiceSpec::dockerListingFormat)};

std::vector<std::string> portQuery(std::int64_t port, const std::string& fields) {
  return {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", fields};
}
std::vector<std::string> folderQuery(const std::string& pids, const std::string& fields) {
  return {"-nP", "-a", "-p", pids, "-d", "cwd", fields};
}
std::vector<std::string> discoveryQuery() {
  return {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-u", "501", "-Fpcn"};
}

class ServiceMonitorTest : public ::testing::Test {
 protected:
  ServiceMonitorTest()
      : home_(fs::canonical(dir_.path()).string()),
        probes_(std::make_shared<FakeServiceProbeSystem>()),
        commands_(std::make_shared<FakeCommands>()) {
    options_.home = home_;
    options_.uid = 501;
    options_.runtimeDirectory = "/run/user/501";
    monitor_ = std::make_unique<ServiceMonitor>(loop_, probes_, commands_, options_);
    monitor_->onChange = [this] { ++changes_; };
  }

  // Waits for the worker's answer to be applied.
  void settle() {
    ASSERT_TRUE(loop_.runUntil([this] { return monitor_->workInFlight() == 0; }));
  }
  void configure(std::vector<std::string> entries, AutoServerMode mode = AutoServerMode::off,
                 bool containers = false) {
    monitor_->configure(true, std::move(entries), mode, containers);
    settle();
  }
  // The next timer firing and its answer.
  void nextPoll() {
    loop_.advance(ServiceMonitor::pollInterval);
    settle();
  }
  void listing(const std::string& output, std::int32_t status = 0) {
    commands_->outputs[listingArguments] = {status, output};
  }
  const std::vector<SessionRecord>& records() const { return monitor_->records(); }
  // A node process in {home}/shop listening on the port and answering HTTP.
  void serve(std::int64_t port, std::int32_t pid = 123) {
    probes_->openPorts.insert(port);
    probes_->webPorts.insert(port);
    probes_->lsofOutputs[portQuery(port, "-Fpc")] = "p" + std::to_string(pid) + "\ncnode\n";
    probes_->lsofOutputs[folderQuery(std::to_string(pid), "-Fn")] =
        "p" + std::to_string(pid) + "\nfcwd\nn" + home_ + "/shop\n";
  }

  test::ScopedTempDir dir_;
  std::string home_;
  ManualMainLoop loop_;
  std::shared_ptr<FakeServiceProbeSystem> probes_;
  std::shared_ptr<FakeCommands> commands_;
  ServiceProbes::Options options_;
  std::unique_ptr<ServiceMonitor> monitor_;
  int changes_ = 0;
};

TEST_F(ServiceMonitorTest, WatchedPortIsCountedOnlyAfterItWasSeenUpAndDownAtTheSecondFailure) {
  configure({"web:3000", "not an entry"});
  ASSERT_EQ(monitor_->statuses().size(), 1u);
  EXPECT_EQ(monitor_->statuses()[0].up, false);
  nextPoll();
  nextPoll();
  EXPECT_TRUE(records().empty());  // never listened: never failing
  EXPECT_EQ(changes_, 0);

  serve(3000);
  nextPoll();
  const double upAt = loop_.now();
  ASSERT_EQ(records().size(), 1u);
  SessionRecord up = records()[0];
  EXPECT_EQ(up.key(), "service-port-3000");
  EXPECT_EQ(up.state, SessionState::working);
  EXPECT_EQ(up.stateSince, upAt);
  EXPECT_EQ(up.cwd, "web");
  EXPECT_EQ(up.title, "web :3000");
  EXPECT_EQ(up.summary, "Listening on port 3000");
  EXPECT_EQ(up.detail, "node \xC2\xB7 :3000 \xC2\xB7 shop");
  EXPECT_EQ(up.webURL, "http://localhost:3000");
  EXPECT_EQ(up.port, 3000);
  const int changesWhileUp = changes_;
  nextPoll();
  EXPECT_EQ(records()[0].stateSince, upAt);  // listening since the first answer
  EXPECT_EQ(changes_, changesWhileUp);       // nothing changed, nothing told

  probes_->openPorts.clear();
  nextPoll();
  EXPECT_TRUE(records().empty());  // one failure is not yet down
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, SessionState::failed);
  EXPECT_EQ(records()[0].stateSince, loop_.now());
  EXPECT_EQ(records()[0].summary, "Nothing is listening on port 3000");
  EXPECT_EQ(records()[0].title, "web :3000");
  EXPECT_EQ(records()[0].port, 3000);

  // Back at once as a listening record, without a back-up record in between; one failure after
  // that does not declare it down again (while the recovery is recent it shows as back up).
  serve(3000);
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, SessionState::working);
  probes_->openPorts.clear();
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, SessionState::done);
  EXPECT_EQ(records()[0].summary, "Back up");
  EXPECT_EQ(records()[0].cwd, "web");
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, SessionState::failed);
}

TEST_F(ServiceMonitorTest, ListeningRecordsFollowTheEntryAndWhatIsKnownOfTheListener) {
  struct Case {
    const char* name;
    bool folder, listener;
    std::string title, cwd;
    std::optional<std::string> detail;
  };
  for (const Case& c : {
           Case{"plain entry", true, true, "shop :3000", "shop", "node \xC2\xB7 :3000"},
           Case{"no folder", false, true, ":3000", ":3000", "node \xC2\xB7 :3000"},
           Case{"no listener", false, false, ":3000", ":3000", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    probes_->lsofOutputs.clear();
    serve(3000, 200);
    if (!c.folder) probes_->lsofOutputs.erase(folderQuery("200", "-Fn"));
    if (!c.listener) probes_->lsofOutputs.clear();
    // The last listener outlives a reconfiguration, so each case gets a new monitor.
    monitor_ = std::make_unique<ServiceMonitor>(loop_, probes_, commands_, options_);
    configure({"3000"});
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].title, c.title);
    EXPECT_EQ(records()[0].cwd, c.cwd);
    EXPECT_EQ(records()[0].detail, c.detail);
    EXPECT_EQ(records()[0].webURL.has_value(), c.listener);
  }
}

TEST_F(ServiceMonitorTest, WatchedContainersAndProjectsFailWithTheirReasons) {
  listing(
      "db\texited\tExited (1) 2 minutes ago\t\t\n"
      "db\trunning\tUp 1 minute\t\t\n"  // a second line of the same name does not count
      "shop-web-1\trunning\tUp 3 minutes\tshop\tweb\n"
      "shop-db-1\texited\tExited (2) 1 minute ago\tshop\tdb\n");
  configure({"docker:db", "docker:ghost", "compose:shop", "compose:gone"});
  const std::vector<std::optional<bool>> allDown(4, false);
  std::vector<std::optional<bool>> ups;
  for (const Status& status : monitor_->statuses()) ups.push_back(status.up);
  EXPECT_EQ(ups, allDown);
  EXPECT_TRUE(records().empty());
  nextPoll();
  std::vector<std::pair<std::string, std::optional<std::string>>> down;
  for (const SessionRecord& record : records()) {
    EXPECT_EQ(record.state, SessionState::failed);
    EXPECT_FALSE(record.title.has_value());
    down.emplace_back(record.sessionID, record.summary);
  }
  EXPECT_EQ(down, (decltype(down){{"docker-db", "Container db is not healthy"},
                                  {"docker-ghost", "Container ghost not found"},
                                  {"compose-shop", "Not running: db"},
                                  {"compose-gone", "Project gone not found"}}));
  EXPECT_EQ(records()[0].container, "db");
  EXPECT_EQ(records()[2].composeProject, "shop");

  // docker failing: every watched one fails with the same reason.
  listing("", 1);
  nextPoll();
  ASSERT_EQ(records().size(), 4u);
  for (const SessionRecord& record : records()) EXPECT_EQ(record.summary, "Docker isn't running");
  EXPECT_EQ(commands_->calls().back(), (FakeCommands::Call{listingArguments, 8}));
}

TEST_F(ServiceMonitorTest, ARecoveredContainerShowsBackUpForThirtySeconds) {
  listing("db\texited\tExited (1) now\t\t\n");
  configure({"docker:db"});
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  listing("db\trunning\tUp 1 second\t\t\n");
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, SessionState::done);
  EXPECT_EQ(records()[0].summary, "Back up");
  EXPECT_EQ(records()[0].cwd, "db");
  EXPECT_EQ(records()[0].stateSince, loop_.now());
  nextPoll();  // 20 s later
  EXPECT_EQ(records().size(), 1u);
  nextPoll();  // 40 s later
  EXPECT_TRUE(records().empty());
}

TEST_F(ServiceMonitorTest, AdoptedContainersAreForgottenWhenStoppedNormallyAndCountedWhenCrashed) {
  // Without an engine socket nothing is started.
  configure({}, AutoServerMode::off, true);
  EXPECT_TRUE(commands_->calls().empty());

  probes_->files.insert("/var/run/docker.sock");
  listing(
      "cache\trunning\tUp 1 minute\t\t\n"
      "sick\trunning\tUp 1 minute (unhealthy)\t\t\n"
      "shop-web-1\trunning\tUp 1 minute\tshop\tweb\n"
      "shop-db-1\trunning\tUp 1 minute\tshop\tdb\n"
      "half-job-1\texited\tExited (0) now\thalf\tjob\n"
      "half-web-1\trunning\tUp 1 minute\thalf\tweb\n");
  nextPoll();  // adopted here, first checked at the next poll
  std::vector<std::string> ids;
  for (const Status& status : monitor_->statuses()) ids.push_back(status.spec.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"compose-half", "compose-shop", "docker-cache"}));
  nextPoll();
  for (const Status& status : monitor_->statuses()) EXPECT_EQ(status.up, true);

  listing(
      "cache\texited\tExited (137) now\t\t\n"
      "shop-web-1\trunning\tUp 1 minute\tshop\tweb\n"
      "shop-db-1\texited\tExited (1) now\tshop\tdb\n"
      "half-job-1\texited\tExited (0) now\thalf\tjob\n"
      "half-web-1\texited\tExited (143) now\thalf\tweb\n");
  nextPoll();
  ids.clear();
  for (const Status& status : monitor_->statuses()) ids.push_back(status.spec.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"compose-shop"}));
  EXPECT_TRUE(records().empty());
  nextPoll();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].sessionID, "compose-shop");
  EXPECT_EQ(records()[0].summary, "Not running: shop-db-1");

  // docker gone: adopted specs are neither counted nor forgotten.
  commands_->dockerMissing = true;
  nextPoll();
  ASSERT_EQ(monitor_->statuses().size(), 1u);
  EXPECT_EQ(monitor_->statuses()[0].up, std::nullopt);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(ServiceMonitorTest, DiscoveredDevServersShowByModeAndFreshness) {
  test::writeFile(dir_.path() / "app" / "package.json", "{}");
  test::writeFile(dir_.path() / "api" / "package.json", "{}");
  auto discoverable = [&](const std::string& sockets, const std::string& pids,
                          const std::string& folders) {
    probes_->lsofOutputs[discoveryQuery()] = sockets;
    probes_->lsofOutputs[folderQuery(pids, "-Fpn")] = folders;
  };
  // The watched port is left out of discovery, so only 300 is asked for its folder.
  discoverable("p200\ncnode\nn*:3000\np300\ncvite\nn*:5173\n", "300", "p300\nn" + home_ + "/api\n");
  serve(3000, 200);
  configure({"3000"}, AutoServerMode::briefly);
  // Running before discovery first ran: never shown; the watched port keeps its own record.
  ASSERT_EQ(monitor_->discovered().size(), 1u);
  EXPECT_FALSE(monitor_->discovered()[0].fresh);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].sessionID, "port-3000");

  discoverable("p200\ncnode\nn*:3000\np300\ncvite\nn*:5173\np400\ncnode\nn*:4000\n", "300,400",
               "p300\nn" + home_ + "/api\np400\nn" + home_ + "/app\n");
  nextPoll();
  const double seen = loop_.now();
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[1].sessionID, "auto-port-4000");
  EXPECT_EQ(records()[1].state, SessionState::done);
  EXPECT_EQ(records()[1].cwd, "app");
  EXPECT_EQ(records()[1].title, "app :4000");
  EXPECT_EQ(records()[1].stateSince, seen);
  nextPoll();
  nextPoll();
  EXPECT_EQ(records().size(), 2u);  // 40 s
  nextPoll();
  EXPECT_EQ(records().size(), 1u);  // 60 s

  monitor_->configure(true, {"3000"}, AutoServerMode::whileRunning, false);
  settle();
  std::vector<std::string> shown;
  for (const SessionRecord& record : records())
    shown.push_back(record.sessionID + (record.state == SessionState::working ? " working" : ""));
  EXPECT_EQ(shown, (std::vector<std::string>{"port-3000 working", "auto-port-4000 working",
                                             "auto-port-5173 working"}));
}

TEST_F(ServiceMonitorTest, ConfigureDuringAPollStartsNoSecondAndDisablingClearsEverything) {
  serve(3000);
  monitor_->configure(true, {"3000"}, AutoServerMode::off, false);
  EXPECT_TRUE(monitor_->polling());
  monitor_->configure(true, {"3000", "3001"}, AutoServerMode::off, false);
  EXPECT_EQ(monitor_->workInFlight(), 1u);
  settle();
  EXPECT_EQ(probes_->connectAsked(), (std::vector<std::int64_t>{3000}));
  ASSERT_EQ(records().size(), 1u);

  monitor_->configure(false, {"3000"}, AutoServerMode::whileRunning, true);
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(monitor_->statuses().empty());
  EXPECT_TRUE(monitor_->discovered().empty());
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  probes_->forget();
  loop_.advance(60);
  EXPECT_EQ(monitor_->workInFlight(), 0u);
  EXPECT_TRUE(probes_->connectAsked().empty());
}

TEST_F(ServiceMonitorTest, KillStopsOnlyTheVerifiedListenerAndResetsTheWatchedPort) {
  serve(3000, 200);
  probes_->lsofOutputs[portQuery(3000, "-t")] = "200\n0\n-1\n1\n300\n";
  commands_->starts = {{200, {1000.0}}, {300, {2000.0}}};
  commands_->onSignal = [this](std::int32_t, int) { probes_->openPorts.clear(); };
  configure({"3000"});
  ASSERT_EQ(records().size(), 1u);

  std::optional<bool> closed;
  monitor_->kill(3000, [&](bool answer) { closed = answer; });
  settle();
  EXPECT_EQ(closed, true);
  // 0, -1 and 1 are never signalled; each verified process once.
  EXPECT_EQ(commands_->signals(),
            (std::vector<std::pair<std::int32_t, int>>{{200, SIGTERM}, {300, SIGTERM}}));
  EXPECT_EQ(commands_->sleeps(), (std::vector<double>{0.3}));
  // The kill's poll ran: the port is not listening, and stopping it is no failure.
  EXPECT_EQ(monitor_->statuses()[0].up, false);
  nextPoll();
  nextPoll();
  EXPECT_TRUE(records().empty());
}

TEST_F(ServiceMonitorTest, KillEscalatesAndNeverSignalsAReusedProcessId) {
  // A listener that ignores SIGTERM: ten checks 0.3 s apart, SIGKILL, a 0.5 s pause.
  probes_->openPorts = {3000};
  probes_->lsofOutputs[portQuery(3000, "-t")] = "200\n";
  commands_->starts = {{200, {1000.0}}};
  std::optional<bool> closed;
  monitor_->kill(3000, [&](bool answer) { closed = answer; });
  settle();
  EXPECT_EQ(closed, false);
  EXPECT_EQ(commands_->signals(),
            (std::vector<std::pair<std::int32_t, int>>{{200, SIGTERM}, {200, SIGKILL}}));
  std::vector<double> pauses(10, 0.3);
  pauses.push_back(0.5);
  EXPECT_EQ(commands_->sleeps(), pauses);

  // The id lsof named belongs to another process by the time of the signal: spared. The fresh
  // listing before SIGKILL names the process now listening, which is hit.
  probes_->lsofOutputs[portQuery(3000, "-t")] = "300\n";
  commands_->starts = {{300, {1000.0, 1500.0}}};
  monitor_->kill(3000, [&](bool answer) { closed = answer; });
  settle();
  EXPECT_EQ(commands_->signals().size(), 3u);
  EXPECT_EQ(commands_->signals().back(), (std::pair<std::int32_t, int>{300, SIGKILL}));

  // Nothing listening: no, nothing signalled.
  probes_->lsofOutputs.clear();
  closed.reset();
  monitor_->kill(3000, [&](bool answer) { closed = answer; });
  settle();
  EXPECT_EQ(closed, false);
  EXPECT_EQ(commands_->signals().size(), 3u);
}

TEST_F(ServiceMonitorTest, ConfirmAndKillAsksFirstAndCancelDoesNothing) {
  probes_->openPorts = {8080};
  probes_->lsofOutputs[portQuery(8080, "-t")] = "200\n";
  commands_->starts = {{200, {1000.0}}};
  commands_->accept = false;
  std::optional<std::optional<bool>> answer;
  monitor_->confirmAndKill(8080, [&](std::optional<bool> result) { answer = result; });
  settle();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_TRUE(commands_->signals().empty());
  ASSERT_EQ(commands_->asked().size(), 1u);
  EXPECT_EQ(commands_->asked()[0],
            (std::vector<std::string>{"Kill the process on port 8080?",
                                      "Tobrisk will stop whatever is listening on port 8080.",
                                      "Kill", "Cancel"}));
}

TEST_F(ServiceMonitorTest, RestartsRunDockerWithSeparateArgumentsAndPollAfterwards) {
  std::optional<bool> restarted;
  auto keep = [&](bool answer) { restarted = answer; };
  listing("");
  configure({"docker:db"});
  const std::size_t pollsBefore = commands_->calls().size();

  // An unknown container: docker fails, no, and a poll has run.
  monitor_->restartContainer("-x", keep);
  settle();
  EXPECT_EQ(restarted, false);
  std::vector<FakeCommands::Call> calls = commands_->calls();
  ASSERT_EQ(calls.size(), pollsBefore + 2);
  EXPECT_EQ(calls[pollsBefore], (FakeCommands::Call{{"restart", "--", "-x"}, 60}));
  EXPECT_EQ(calls[pollsBefore + 1].arguments, listingArguments);

  const std::vector<std::string> ids = {"ps", "-aq", "--filter",
                                        "label=com.docker.compose.project=shop; rm -rf /"};
  commands_->outputs[ids] = {0, "abc\n\ndef\n"};
  commands_->outputs[{"restart", "--", "abc", "def"}] = {0, ""};
  monitor_->restartProject("shop; rm -rf /", keep);
  settle();
  EXPECT_EQ(restarted, true);
  calls = commands_->calls();
  EXPECT_EQ(calls[pollsBefore + 2], (FakeCommands::Call{ids, 8}));
  EXPECT_EQ(calls[pollsBefore + 3], (FakeCommands::Call{{"restart", "--", "abc", "def"}, 120}));

  // A project without containers restarts nothing; without docker nothing runs.
  commands_->outputs[ids] = {0, ""};
  monitor_->restartProject("shop; rm -rf /", keep);
  settle();
  EXPECT_EQ(restarted, false);
  EXPECT_EQ(commands_->calls().size(), calls.size() + 1);  // only the listing, no poll
  commands_->dockerMissing = true;
  const std::size_t before = commands_->calls().size();
  monitor_->restartContainer("db", keep);
  settle();
  EXPECT_EQ(restarted, false);
  EXPECT_EQ(commands_->calls().size(), before);
}

// A child process listening on a loopback port until a signal ends it.
class ListeningChild {
 public:
  ListeningChild() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) == -1) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      // System calls only: the parent has other threads.
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      auto* raw = reinterpret_cast<sockaddr*>(&address);
      if (fd == -1 || ::bind(fd, raw, length) == -1 || ::listen(fd, 4) == -1 ||
          ::getsockname(fd, raw, &length) == -1)
        ::_exit(1);
      const std::uint16_t port = ntohs(address.sin_port);
      if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    if (::poll(&p, 1, 10'000) == 1 && ::read(ready[0], &port_, sizeof port_) != sizeof port_)
      port_ = 0;
    ::close(ready[0]);
  }
  ~ListeningChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  ListeningChild(const ListeningChild&) = delete;
  ListeningChild& operator=(const ListeningChild&) = delete;

  std::uint16_t port() const { return port_; }
  // The signal that ended the child, 0 when it exited otherwise.
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(ServiceMonitorOnThisMachine, KillTerminatesTheProcessListeningOnThePort) {
  ListeningChild child;
  ASSERT_NE(child.port(), 0);
  ManualMainLoop loop;
  ServiceMonitor monitor(loop);
  std::optional<bool> closed;
  monitor.kill(child.port(), [&](bool answer) { closed = answer; });
  ASSERT_TRUE(loop.runUntil([&] { return closed.has_value(); }, 30));
  EXPECT_EQ(closed, true);
  EXPECT_EQ(child.reap(), SIGTERM);
}

}  // namespace
}  // namespace tobrisk
