#include "monitors/ServiceMonitor.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <variant>

#include "session/ProcessInspector.h"
#include "app/L10n.h"

namespace tobrisk {

namespace {

constexpr std::string_view middleDot = " \xC2\xB7 ";
constexpr int terminateChecks = 10;
constexpr double checkPause = 0.3;
constexpr double killPause = 0.5;
constexpr double restartTimeout = 60;
constexpr double projectRestartTimeout = 120;
// Start times read twice from /proc differ only by the jitter of the boot-time estimate.
constexpr double sameStartTolerance = 0.1;

const ServiceSpec::Port* portOf(const ServiceSpec& spec) {
  return std::get_if<ServiceSpec::Port>(&spec.kind);
}

// Last component of a path, trailing slashes set aside.
std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::string trimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string portTitle(const std::string& name, std::int64_t port) {
  return trimmedBlanks(name + " :" + std::to_string(port));
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool runningHealthy(const ServiceSpec::DockerState& state) {
  return state.running && !state.unhealthy;
}

}  // namespace

// The machine itself.

std::optional<std::string> LocalServiceCommandSystem::find(std::string_view tool) {
  return Shell::find(tool);
}

std::optional<Shell::Result> LocalServiceCommandSystem::run(
    const std::string& executable, const std::vector<std::string>& arguments, double timeout) {
  return Shell::runBlocking(executable, arguments, std::nullopt, {}, timeout);
}

std::optional<double> LocalServiceCommandSystem::startTime(std::int32_t pid) {
  const std::optional<ProcessInspector::Info> info = ProcessInspector::info(pid);
  if (!info) return std::nullopt;
  return info->startTime;
}

void LocalServiceCommandSystem::signal(std::int32_t pid, int signal) {
  if (pid > 1) ::kill(pid, signal);
}

void LocalServiceCommandSystem::sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool LocalServiceCommandSystem::confirm(const std::string& message, const std::string& informative,
                                        const std::string& accept, const std::string& cancel) {
  QMessageBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setText(QString::fromStdString(message));
  box.setInformativeText(QString::fromStdString(informative));
  QPushButton* first = box.addButton(QString::fromStdString(accept), QMessageBox::AcceptRole);
  box.addButton(QString::fromStdString(cancel), QMessageBox::RejectRole);
  box.setDefaultButton(first);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
  return box.clickedButton() == first;
}

// The monitor.

ServiceMonitor::ServiceMonitor(MainLoop& loop)
    : ServiceMonitor(loop, std::make_shared<LocalServiceProbeSystem>(),
                     std::make_shared<LocalServiceCommandSystem>(),
                     ServiceProbes::Options::standard()) {}

ServiceMonitor::ServiceMonitor(MainLoop& loop, std::shared_ptr<ServiceProbeSystem> probes,
                               std::shared_ptr<ServiceCommandSystem> commands,
                               ServiceProbes::Options options)
    : loop_(loop),
      probeSystem_(std::move(probes)),
      commands_(std::move(commands)),
      probes_(std::make_shared<ServiceProbes>(*probeSystem_, std::move(options))) {}

ServiceMonitor::~ServiceMonitor() {
  life_.reset();
  timer_.cancel();
  for (auto& [id, worker] : workers_)
    if (worker.joinable()) worker.join();
}

template <typename Result>
void ServiceMonitor::background(std::function<Result()> work, std::function<void(Result)> done) {
  const std::uint64_t id = nextWorker_++;
  std::weak_ptr<int> life = life_;
  // The thread reads nothing of the monitor's state: the destructor joins it, and the answer is
  // applied on the main loop only while the monitor lives.
  workers_.emplace(
      id, std::thread([this, id, life, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        loop_.post([this, id, life, done = std::move(done), result = std::move(result)]() mutable {
          if (!life.lock()) return;
          auto found = workers_.find(id);
          if (found != workers_.end()) {
            found->second.join();
            workers_.erase(found);
          }
          done(std::move(result));
        });
      }));
}

std::vector<ServiceSpec> ServiceMonitor::specs() const {
  std::vector<ServiceSpec> all = watched_;
  for (const auto& [id, spec] : auto_) all.push_back(spec);
  return all;
}

bool ServiceMonitor::nothingToWatch() const {
  return watched_.empty() && autoServers_ == AutoServerMode::off && !autoContainers_;
}

void ServiceMonitor::configure(bool enabled, std::vector<std::string> entries,
                               AutoServerMode autoServers, bool autoContainers) {
  ++configurations_;
  enabled_ = enabled;
  timer_.cancel();

  watched_.clear();
  if (enabled) {
    for (const std::string& entry : entries)
      if (std::optional<ServiceSpec> spec = ServiceSpec::parse(entry)) watched_.push_back(*spec);
    autoServers_ = autoServers;
    autoContainers_ = autoContainers;
  } else {
    autoServers_ = AutoServerMode::off;
    autoContainers_ = false;
  }

  if (!autoContainers_) {
    auto_.clear();
  } else {
    for (const ServiceSpec& spec : watched_) auto_.erase(spec.id());
  }
  if (autoServers_ == AutoServerMode::off) {
    discovered_.clear();
    discoveredOnce_ = false;
  }

  std::set<std::string> ids;
  for (const ServiceSpec& spec : specs()) ids.insert(spec.id());
  std::erase_if(failures_, [&](const auto& entry) { return !ids.contains(entry.first); });
  std::erase_if(downSince_, [&](const auto& entry) { return !ids.contains(entry.first); });
  std::erase_if(seenUp_, [&](const std::string& id) { return !ids.contains(id); });

  statuses_.clear();
  for (const ServiceSpec& spec : specs()) statuses_.push_back({spec, std::nullopt});

  rebuild(loop_.now());
  if (nothingToWatch()) return;

  poll();
  std::weak_ptr<int> life = life_;
  timer_ = loop_.every(pollInterval, pollTolerance, [this, life] {
    if (life.lock()) poll();
  });
}

void ServiceMonitor::poll() {
  if (polling_ || nothingToWatch()) return;
  polling_ = true;

  Snapshot snapshot;
  snapshot.specs = specs();
  snapshot.autoServers = autoServers_;
  snapshot.autoContainers = autoContainers_;
  for (const auto& [id, spec] : auto_) snapshot.adopted.insert(id);
  for (const ServiceSpec& spec : watched_)
    if (const ServiceSpec::Port* port = portOf(spec)) snapshot.watchedPorts.insert(port->port);
  snapshot.discovered = discovered_;
  snapshot.listeners = listeners_;
  snapshot.now = loop_.now();

  std::shared_ptr<ServiceProbes> probes = probes_;
  std::shared_ptr<ServiceCommandSystem> commands = commands_;
  background<Answers>([snapshot = std::move(snapshot), probes,
                       commands] { return cycle(snapshot, *probes, *commands); },
                      [this](Answers answers) { apply(std::move(answers), loop_.now()); });
}

ServiceMonitor::Answers ServiceMonitor::cycle(const Snapshot& snapshot, const ServiceProbes& probes,
                                              ServiceCommandSystem& commands) {
  Answers answers;

  for (const ServiceSpec& spec : snapshot.specs) {
    const ServiceSpec::Port* port = portOf(spec);
    if (port == nullptr) continue;
    const std::string id = spec.id();
    if (probes.isListening(port->port)) {
      answers.up[id] = true;
      std::optional<Listener> previous;
      if (auto found = snapshot.listeners.find(id); found != snapshot.listeners.end())
        previous = found->second;
      if (std::optional<Listener> listener = probes.lookup(port->port, previous))
        answers.listeners[id] = *listener;
    } else {
      answers.up[id] = false;
      answers.reasons[id] = {"Nothing is listening on port %@", std::to_string(port->port)};
    }
  }

  std::vector<std::pair<std::string, std::string>> containers, projects;  // id, name
  for (const ServiceSpec& spec : snapshot.specs) {
    if (const auto* docker = std::get_if<ServiceSpec::Docker>(&spec.kind))
      containers.emplace_back(spec.id(), docker->name);
    else if (const auto* compose = std::get_if<ServiceSpec::Compose>(&spec.kind))
      projects.emplace_back(spec.id(), compose->project);
  }
  const bool listingNeeded = !containers.empty() || !projects.empty() ||
                             (snapshot.autoContainers && probes.dockerMayBeRunning());
  if (listingNeeded) {
    std::optional<Shell::Result> result;
    if (std::optional<std::string> docker = commands.find("docker"))
      result = commands.run(*docker,
                            {"ps", "-a", "--format", std::string(ServiceSpec::dockerListingFormat)},
                            dockerTimeout);
    if (!result || result->status != 0) {
      for (const auto& list : {containers, projects})
        for (const auto& [id, name] : list) {
          if (snapshot.adopted.contains(id)) continue;
          answers.up[id] = false;
          answers.reasons[id] = {"Docker isn't running", ""};
        }
    } else {
      std::vector<ServiceSpec::DockerState> states = ServiceSpec::dockerStates(result->output);
      std::map<std::string, const ServiceSpec::DockerState*> byName;
      for (const ServiceSpec::DockerState& state : states) byName.emplace(state.name, &state);

      for (const auto& [id, name] : containers) {
        auto found = byName.find(name);
        const ServiceSpec::DockerState* state = found == byName.end() ? nullptr : found->second;
        if (snapshot.adopted.contains(id) && (state == nullptr || state->stoppedQuietly())) {
          answers.quiet.insert(id);
          continue;
        }
        const bool up = state != nullptr && runningHealthy(*state);
        answers.up[id] = up;
        if (!up)
          answers.reasons[id] = {
              state == nullptr ? "Container %@ not found" : "Container %@ is not healthy", name};
      }

      const std::map<std::string, ServiceSpec::ComposeStatus> health =
          ServiceSpec::composeHealth(result->output);
      for (const auto& [id, name] : projects) {
        if (snapshot.adopted.contains(id)) {
          std::vector<std::string> failing;
          bool anyMember = false, anyRunning = false;
          for (const ServiceSpec::DockerState& state : states) {
            if (state.project != name) continue;
            anyMember = true;
            anyRunning = anyRunning || state.running;
            if (!runningHealthy(state) && !state.stoppedQuietly()) failing.push_back(state.name);
          }
          if (!failing.empty()) {
            answers.up[id] = false;
            answers.reasons[id] = {"Not running: %@", joinedNames(failing)};
          } else if (anyMember && anyRunning) {
            answers.up[id] = true;
          } else {
            answers.quiet.insert(id);
          }
          continue;
        }
        auto found = health.find(name);
        if (found == health.end()) {
          answers.up[id] = false;
          answers.reasons[id] = {"Project %@ not found", name};
        } else {
          answers.up[id] = found->second.healthy();
          if (!found->second.healthy())
            answers.reasons[id] = {"Not running: %@", joinedNames(found->second.down)};
        }
      }
      answers.states = std::move(states);
    }
  }

  if (snapshot.autoServers != AutoServerMode::off)
    answers.servers = probes.discover(snapshot.watchedPorts, snapshot.discovered, snapshot.now);
  return answers;
}

void ServiceMonitor::apply(Answers answers, double now) {
  polling_ = false;

  for (const std::string& id : answers.quiet) {
    auto_.erase(id);
    failures_.erase(id);
    downSince_.erase(id);
    reason_.erase(id);
  }
  if (answers.states && autoContainers_) adoptContainers(*answers.states);

  if (answers.servers) {
    std::vector<Discovered> settled;
    for (Discovered server : *answers.servers) {
      auto known = std::find_if(discovered_.begin(), discovered_.end(), [&](const Discovered& d) {
        return d.port == server.port && d.pid == server.pid;
      });
      if (known != discovered_.end()) {
        server.since = known->since;
        server.fresh = known->fresh;
      } else {
        server.since = now;
        server.fresh = discoveredOnce_;
      }
      settled.push_back(std::move(server));
    }
    discovered_ = std::move(settled);
    discoveredOnce_ = true;
  }

  for (const auto& [id, up] : answers.up) {
    if (!up) {
      listeners_.erase(id);
    } else if (auto found = answers.listeners.find(id); found != answers.listeners.end()) {
      listeners_[id] = found->second;
    }
  }

  const std::vector<ServiceSpec> all = specs();
  for (const ServiceSpec& spec : all) {
    const std::string id = spec.id();
    auto answer = answers.up.find(id);
    if (answer == answers.up.end()) continue;
    if (!answer->second) {
      listeningSince_.erase(id);
      if (portOf(spec) != nullptr && !seenUp_.contains(id)) continue;
      const int count = ++failures_[id];
      if (auto reason = answers.reasons.find(id); reason != answers.reasons.end())
        reason_[id] = reason->second.text.find("%@") == std::string_view::npos
                          ? tr(reason->second.text)
                          : tr(reason->second.text, reason->second.argument);
      else
        reason_.erase(id);
      if (count >= 2 && !downSince_.contains(id)) {
        downSince_[id] = now;
        recovered_.erase(id);
      }
    } else {
      seenUp_.insert(id);
      listeningSince_.try_emplace(id, now);
      if (downSince_.contains(id)) recovered_.insert_or_assign(id, std::make_pair(now, spec));
      failures_[id] = 0;
      downSince_.erase(id);
      reason_.erase(id);
    }
  }

  statuses_.clear();
  for (const ServiceSpec& spec : all) {
    auto answer = answers.up.find(spec.id());
    statuses_.push_back(
        {spec, answer == answers.up.end() ? std::nullopt : std::optional<bool>(answer->second)});
  }
  rebuild(now);
}

void ServiceMonitor::adoptContainers(const std::vector<ServiceSpec::DockerState>& states) {
  std::set<std::string> watchedIDs;
  for (const ServiceSpec& spec : watched_) watchedIDs.insert(spec.id());
  auto adopt = [&](ServiceSpec spec) {
    const std::string id = spec.id();
    if (!watchedIDs.contains(id) && !auto_.contains(id)) auto_.emplace(id, std::move(spec));
  };

  std::vector<std::string> projectOrder;
  std::map<std::string, std::vector<const ServiceSpec::DockerState*>> groups;
  for (const ServiceSpec::DockerState& state : states) {
    if (!state.project) continue;
    auto& group = groups[*state.project];
    if (group.empty()) projectOrder.push_back(*state.project);
    group.push_back(&state);
  }
  for (const std::string& project : projectOrder) {
    const auto& group = groups[project];
    const bool anyRunning =
        std::any_of(group.begin(), group.end(), [](const auto* state) { return state->running; });
    const bool allFine = std::all_of(group.begin(), group.end(), [](const auto* state) {
      return runningHealthy(*state) || state->stoppedQuietly();
    });
    if (anyRunning && allFine) adopt({project, ServiceSpec::Compose{project}});
  }
  for (const ServiceSpec::DockerState& state : states)
    if (!state.project && runningHealthy(state))
      adopt({state.name, ServiceSpec::Docker{state.name}});
}

void ServiceMonitor::describe(SessionRecord& record, std::int64_t port, const std::string& label,
                              const std::optional<Listener>& listener) {
  const std::string portText = std::to_string(port);
  record.summary = tr("Listening on port %@", portText);
  record.port = port;
  std::optional<std::string> folder;
  if (listener && listener->directory) folder = lastComponent(*listener->directory);
  const bool plain = label.starts_with(":");
  record.title = portTitle(!plain ? label : folder.value_or(""), port);
  if (!listener) return;
  if (plain && folder && !folder->empty()) {
    record.cwd = *folder;
    record.detail = listener->command + std::string(middleDot) + ":" + portText;
  } else {
    std::string detail = listener->command + std::string(middleDot) + ":" + portText;
    if (folder) detail += std::string(middleDot) + *folder;
    record.detail = detail;
  }
  if (listener->isWeb) record.webURL = "http://localhost:" + portText;
}

void ServiceMonitor::rebuild(double now) {
  std::erase_if(recovered_,
                [&](const auto& entry) { return !(now - entry.second.first < recoveryLifetime); });

  std::vector<SessionRecord> list;
  for (const ServiceSpec& spec : specs()) {
    const std::string id = spec.id();
    const ServiceSpec::Port* port = portOf(spec);
    if (auto down = downSince_.find(id); down != downSince_.end()) {
      SessionRecord record(Source::service, id, spec.label, down->second);
      record.state = SessionState::failed;
      auto reason = reason_.find(id);
      record.summary = reason != reason_.end() ? reason->second : tr("Not responding");
      if (port != nullptr) {
        record.port = port->port;
        record.title = portTitle(spec.label.starts_with(":") ? "" : spec.label, port->port);
      } else if (const auto* docker = std::get_if<ServiceSpec::Docker>(&spec.kind)) {
        record.container = docker->name;
      } else if (const auto* compose = std::get_if<ServiceSpec::Compose>(&spec.kind)) {
        record.composeProject = compose->project;
      }
      list.push_back(std::move(record));
      continue;
    }
    if (port != nullptr) {
      auto status = std::find_if(statuses_.begin(), statuses_.end(),
                                 [&](const Status& s) { return s.spec.id() == id; });
      if (status != statuses_.end() && status->up == true) {
        auto since = listeningSince_.find(id);
        SessionRecord record(Source::service, id, spec.label,
                             since != listeningSince_.end() ? since->second : now);
        record.state = SessionState::working;
        std::optional<Listener> listener;
        if (auto found = listeners_.find(id); found != listeners_.end()) listener = found->second;
        describe(record, port->port, spec.label, listener);
        list.push_back(std::move(record));
        continue;
      }
    }
    if (auto back = recovered_.find(id); back != recovered_.end()) {
      SessionRecord record(Source::service, id, back->second.second.label, back->second.first);
      record.state = SessionState::done;
      record.summary = tr("Back up");
      list.push_back(std::move(record));
    }
  }

  std::set<std::int64_t> watchedPorts;
  for (const ServiceSpec& spec : watched_)
    if (const ServiceSpec::Port* port = portOf(spec)) watchedPorts.insert(port->port);
  for (const Discovered& server : discovered_) {
    if (watchedPorts.contains(server.port)) continue;
    SessionState state;
    if (autoServers_ == AutoServerMode::whileRunning) {
      state = SessionState::working;
    } else if (autoServers_ == AutoServerMode::briefly && server.fresh &&
               now - server.since < briefLifetime) {
      state = SessionState::done;
    } else {
      continue;
    }
    const std::string name = server.directory ? lastComponent(*server.directory) : server.command;
    SessionRecord record(Source::service, "auto-port-" + std::to_string(server.port), name,
                         server.since);
    record.state = state;
    describe(record, server.port, ":" + std::to_string(server.port),
             Listener{server.pid, server.command, server.directory, server.isWeb});
    record.cwd = name;
    list.push_back(std::move(record));
  }

  if (list == records_) return;
  records_ = std::move(list);
  if (onChange) onChange();
}

// Actions.

std::vector<ServiceMonitor::Target> ServiceMonitor::targets(std::int64_t port,
                                                            const ServiceProbes& probes,
                                                            ServiceCommandSystem& commands) {
  std::vector<Target> found;
  for (const std::int32_t pid : probes.listeners(port)) {
    // 0 and negative ids would signal whole process groups, 1 is init.
    if (pid <= 1) continue;
    if (std::optional<double> start = commands.startTime(pid)) found.push_back({pid, *start});
  }
  return found;
}

bool ServiceMonitor::killBlocking(std::int64_t port, const std::vector<Target>& found,
                                  const ServiceProbes& probes, ServiceCommandSystem& commands) {
  // Each process is signalled only while it is still the one lsof named: a process id reused
  // in between belongs to someone else.
  auto signalEach = [&](const std::vector<Target>& list, int signal) {
    for (const Target& target : list) {
      const std::optional<double> now = commands.startTime(target.pid);
      if (now && std::fabs(*now - target.startTime) < sameStartTolerance)
        commands.signal(target.pid, signal);
    }
  };
  signalEach(found, SIGTERM);
  for (int check = 0; check < terminateChecks; ++check) {
    commands.sleep(checkPause);
    if (!probes.isListening(port)) break;
  }
  if (probes.isListening(port)) {
    signalEach(targets(port, probes, commands), SIGKILL);
    commands.sleep(killPause);
  }
  return !probes.isListening(port);
}

void ServiceMonitor::kill(std::int64_t port, std::function<void(bool)> done) {
  std::shared_ptr<ServiceProbes> probes = probes_;
  std::shared_ptr<ServiceCommandSystem> commands = commands_;
  // Nothing to signal: no, without a poll. Otherwise the answer is whether the port closed.
  background<std::optional<bool>>(
      [port, probes, commands]() -> std::optional<bool> {
        std::vector<Target> found = targets(port, *probes, *commands);
        if (found.empty()) return std::nullopt;
        return killBlocking(port, found, *probes, *commands);
      },
      [this, port, done = std::move(done)](std::optional<bool> closed) {
        if (!closed) {
          if (done) done(false);
          return;
        }
        killed(port, *closed);
        if (done) done(*closed);
      });
}

void ServiceMonitor::killed(std::int64_t port, bool closed) {
  if (closed) {
    const std::vector<ServiceSpec> all = specs();
    auto spec = std::find_if(all.begin(), all.end(), [&](const ServiceSpec& s) {
      const ServiceSpec::Port* p = portOf(s);
      return p != nullptr && p->port == port;
    });
    if (spec != all.end()) {
      const std::string id = spec->id();
      seenUp_.erase(id);
      failures_[id] = 0;
      listeningSince_.erase(id);
    }
  }
  poll();
}

void ServiceMonitor::confirmAndKill(std::int64_t port,
                                    std::function<void(std::optional<bool>)> done) {
  const std::string portText = std::to_string(port);
  const bool accepted =
      commands_->confirm(tr("Kill the process on port %@?", portText),
                         tr("Tobrisk will stop whatever is listening on port %@.", portText),
                         tr("Kill"), tr("Cancel"));
  if (!accepted) {
    if (done) done(std::nullopt);
    return;
  }
  kill(port, [done = std::move(done)](bool closed) {
    if (done) done(closed);
  });
}

void ServiceMonitor::restartContainer(const std::string& container,
                                      std::function<void(bool)> done) {
  std::shared_ptr<ServiceCommandSystem> commands = commands_;
  // Nothing: docker missing or not started; otherwise whether it exited with 0.
  background<std::optional<bool>>(
      [container, commands]() -> std::optional<bool> {
        std::optional<std::string> docker = commands->find("docker");
        if (!docker) return std::nullopt;
        // "--" keeps a name that begins with "-" from being read as an option.
        std::optional<Shell::Result> result =
            commands->run(*docker, {"restart", "--", container}, restartTimeout);
        if (!result) return std::nullopt;
        return result->status == 0;
      },
      [this, done = std::move(done)](std::optional<bool> restarted) {
        if (restarted) poll();
        if (done) done(restarted.value_or(false));
      });
}

void ServiceMonitor::restartProject(const std::string& project, std::function<void(bool)> done) {
  std::shared_ptr<ServiceCommandSystem> commands = commands_;
  background<std::optional<bool>>(
      [project, commands]() -> std::optional<bool> {
        std::optional<std::string> docker = commands->find("docker");
        if (!docker) return std::nullopt;
        std::optional<Shell::Result> listing = commands->run(
            *docker, {"ps", "-aq", "--filter", "label=com.docker.compose.project=" + project},
            dockerTimeout);
        if (!listing || listing->status != 0) return std::nullopt;
        std::vector<std::string> arguments{"restart", "--"};
        std::size_t start = 0;
        const std::string& output = listing->output;
        while (start <= output.size()) {
          std::size_t end = output.find('\n', start);
          if (end == std::string::npos) end = output.size();
          if (end > start) arguments.push_back(output.substr(start, end - start));
          start = end + 1;
        }
        if (arguments.size() == 2) return std::nullopt;
        std::optional<Shell::Result> result =
            commands->run(*docker, arguments, projectRestartTimeout);
        if (!result) return std::nullopt;
        return result->status == 0;
      },
      [this, done = std::move(done)](std::optional<bool> restarted) {
        if (restarted) poll();
        if (done) done(restarted.value_or(false));
      });
}

}  // namespace tobrisk
