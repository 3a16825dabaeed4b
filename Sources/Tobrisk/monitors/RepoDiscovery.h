#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FolderWatcher.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// Watches the home folder and reports the git repositories in which something git-related
// happened (a ref, HEAD or another mark of .git changed), so the app can follow the repositories
// the user or an agent works in. Each batch reports each of its repositories once, in the order
// first met; nothing is remembered between batches. Main thread only; the loop must outlive it.
class RepoDiscovery {
 public:
  static constexpr double latency = 1.0;
  // The home tree is large and inotify's watch limit is shared by all the user's programs.
  static constexpr std::size_t maxWatches = 8192;

  // A running discovery, or nothing when the home folder cannot be watched.
  static std::unique_ptr<RepoDiscovery> make(MainLoop& loop, const std::filesystem::path& home,
                                             std::function<void(std::string)> found);

  RepoDiscovery(const RepoDiscovery&) = delete;
  RepoDiscovery& operator=(const RepoDiscovery&) = delete;
  ~RepoDiscovery() = default;

  // No report arrives after this, not even for a batch being gathered. A second call does nothing.
  void stop() { watcher_.reset(); }
  bool isRunning() const { return watcher_ != nullptr; }
  std::size_t watchCount() const { return watcher_ ? watcher_->watchCount() : 0; }
  bool overBudget() const { return watcher_ && watcher_->overBudget(); }

  // The distinct repositories of one batch of changed paths, in the order first met.
  static std::vector<std::string> repositories(const std::vector<std::filesystem::path>& changed,
                                               std::string_view home);

  // Whether a folder below home can hold changes that count: folders that can never be part of
  // a reported repository (hidden, skipped names, the inside of .git other than its refs) are not
  // watched, which keeps the watch budget for the ones that can.
  static bool worthWatching(const std::filesystem::path& folder, std::string_view home);

 private:
  RepoDiscovery(std::string home, std::function<void(std::string)> found);
  void changed(const std::vector<std::filesystem::path>& paths);

  std::string home_;
  std::function<void(std::string)> found_;
  std::unique_ptr<FolderWatcher> watcher_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
