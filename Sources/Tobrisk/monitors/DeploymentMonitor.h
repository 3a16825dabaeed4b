#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activity/DeploymentClassifier.h"
#include "activity/GitHubRecords.h"
#include "session/SessionRecord.h"
#include "monitors/GitHubTool.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The newest GitHub deployment of each watched repository, while it runs, just after it succeeded
// and for a while after it failed: at most one record per repository. Every 60 s it asks gh, with
// the user's own login, for each repository's owner/name (once per run of the app), its newest
// deployment and that deployment's newest status. Main thread only; the requests run one after
// another on a worker thread. The loop must outlive the monitor and every request it started.
class DeploymentMonitor final {
 public:
  static constexpr double pollInterval = 60;
  static constexpr double pollTolerance = 10;
  static constexpr double requestTimeout = 15;
  // A deployment still running this long after its creation is no longer shown.
  static constexpr double deployingLifetime = 3600;
  static constexpr double failedLifetime = 21600;
  // How long a success is shown after it was first seen.
  static constexpr double succeededLifetime = 30;

  // gh from Shell::searchFolders().
  explicit DeploymentMonitor(MainLoop& loop);
  DeploymentMonitor(MainLoop& loop, std::vector<std::filesystem::path> searchFolders);
  DeploymentMonitor(const DeploymentMonitor&) = delete;
  DeploymentMonitor& operator=(const DeploymentMonitor&) = delete;

  // Sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // Called on the main thread right after records() changed; set by start-up.
  std::function<void()> onChange;

  // Watches the repository folders when enabled and gh is found: polls at once and every 60 s.
  // Otherwise drops the records, and the next enabling starts with a first build again.
  void configure(bool enabled, std::vector<std::string> paths);
  // Starts one poll unless one is in flight, nothing is watched or gh cannot be found.
  void poll();

  // "deploy-" and the first 4 bytes of the SHA-256 digest of the folder's path, in hexadecimal.
  static std::string sessionID(const std::string& folder);

  // What the last configure() asked for, whether or not gh was found.
  bool enabled() const { return enabled_; }
  bool polling() const { return polling_; }
  const std::vector<std::string>& paths() const { return paths_; }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 private:
  using Latest = std::pair<GitHubDeployment, DeploymentEvent>;
  using Slugs = std::map<std::string, std::optional<std::string>>;
  struct Seen {
    std::int64_t id = 0;
    DeploymentState state = DeploymentState::deploying;
  };
  // What one poll brings back to the main thread.
  struct Polled {
    std::vector<std::string> paths;  // the folders it was started with
    Slugs slugs;                     // every slug known by its end
    std::map<std::string, Latest> latest;
    bool complete = true;  // every deployment request was answered
  };

  // Both run off the main thread.
  static std::optional<std::string> slug(const GitHubTool::Run& gh, const std::string& path);
  // Failed, or the newest deployment with its classified newest status when there is one.
  static std::optional<std::optional<Latest>> latest(const GitHubTool::Run& gh,
                                                     const std::string& slug);
  void polled(Polled result);
  void build(const std::map<std::string, Latest>& latest, double now);

  MainLoop& loop_;
  std::vector<std::filesystem::path> searchFolders_;

  std::vector<SessionRecord> records_;
  std::vector<std::string> paths_;
  Cancellable timer_;
  bool enabled_ = false;
  bool polling_ = false;
  Slugs slugs_;
  std::map<std::string, Seen> seen_;
  std::map<std::string, double> since_;
  std::map<std::string, double> liveAt_;
  bool hasPolled_ = false;
  int configurations_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
