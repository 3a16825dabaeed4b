#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activity/GitHubRecords.h"
#include "activity/PullRequestClassifier.h"
#include "session/SessionRecord.h"
#include "monitors/GitHubTool.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// GitHub activity that concerns the user (review requests, requested changes, mentions,
// assignments, approvals, merges, closes, other activity on pull requests) as island records. Every
// 120 s it asks gh, with the user's own login, for the notifications the user takes part in, and
// for a pull request's state and review decision where the classification needs them. Main thread
// only; the requests run one after another on a worker thread. The loop must outlive the monitor
// and every request it started.
class PullRequestMonitor final {
 public:
  static constexpr double pollInterval = 120;
  static constexpr double pollTolerance = 20;
  static constexpr double notificationsTimeout = 20;
  static constexpr double pullRequestTimeout = 15;
  // Notifications updated this long before the fetch, or longer, are not shown.
  static constexpr double maxAge = 43200;
  // The first build after enabling withholds settled events updated longer ago than this.
  static constexpr double settledGrace = 1800;
  // How long a first-seen time is kept.
  static constexpr double firstSeenLifetime = 86400;

  // gh from Shell::searchFolders().
  explicit PullRequestMonitor(MainLoop& loop);
  PullRequestMonitor(MainLoop& loop, std::vector<std::filesystem::path> searchFolders);
  PullRequestMonitor(const PullRequestMonitor&) = delete;
  PullRequestMonitor& operator=(const PullRequestMonitor&) = delete;

  // Sorted by key.
  const std::vector<SessionRecord>& records() const { return records_; }
  // Called on the main thread right after records() changed; set by start-up.
  std::function<void()> onChange;

  // Enabled with gh found: polls at once unless a poll is in flight, and every 120 s. Otherwise
  // the records are dropped and the next enabling starts with a first build again.
  void configure(bool enabled);
  // Starts one fetch unless one is in flight or gh cannot be found.
  void poll();

  // What the last configure() asked for, whether or not gh was found.
  bool enabled() const { return enabled_; }
  bool polling() const { return polling_; }
  // How often configure() was called, so start-up's wiring can be checked.
  int configurations() const { return configurations_; }

 private:
  using Item = std::pair<GitHubNotification, PullRequestEvent>;
  // One fetch: the classified notifications in the service's order, and the pull-request info
  // fetched by this fetch (not what was already known), under the notification's key.
  struct Fetched {
    std::vector<Item> items;
    std::map<std::string, PullRequestInfo> info;
  };

  static std::string keyOf(const GitHubNotification& notification);
  // Runs off the main thread; nothing when the notifications cannot be read.
  static std::optional<Fetched> fetch(const GitHubTool::Run& gh,
                                      const std::map<std::string, PullRequestInfo>& known,
                                      double now);
  void fetched(std::optional<Fetched> result);
  void build(const std::vector<Item>& items, double now);

  MainLoop& loop_;
  std::vector<std::filesystem::path> searchFolders_;

  std::vector<SessionRecord> records_;
  Cancellable timer_;
  bool enabled_ = false;
  bool running_ = false;  // enabled with gh found
  bool polling_ = false;
  std::map<std::string, double> firstSeen_;
  std::map<std::string, PullRequestInfo> infoCache_;
  // Settled events the first build withheld, under their key, with when that happened: they stay
  // hidden while their notification is unchanged rather than appear as new a poll later.
  std::map<std::string, double> withheld_;
  bool hasPolled_ = false;
  int configurations_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
