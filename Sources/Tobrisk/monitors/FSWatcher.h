#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/FolderWatcher.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// File events under a list of folders, each watched as a whole tree, reported as one call per
// batch: the first change after a quiet time at once, later ones gathered for `latency`. The git
// monitor watches the repositories' git folders with it, the Xcode monitor its log folders. Main
// thread only; the loop must outlive it.
class FSWatcher {
 public:
  static constexpr double latency = 0.5;
  // Folders watched at once over all the paths; deeper ones beyond it go unwatched.
  static constexpr std::size_t maxWatches = 4096;

  // A running watcher, or nothing when the list is empty or none of its folders can be watched
  // (missing, not a folder, no inotify).
  static std::unique_ptr<FSWatcher> make(MainLoop& loop,
                                         const std::vector<std::filesystem::path>& paths,
                                         std::function<void()> handler);

  FSWatcher(const FSWatcher&) = delete;
  FSWatcher& operator=(const FSWatcher&) = delete;
  ~FSWatcher() = default;

  // No call arrives after this, not even for a batch being gathered. A second call does nothing.
  void stop() { watcher_.reset(); }
  bool isRunning() const { return watcher_ != nullptr; }
  std::size_t watchCount() const { return watcher_ ? watcher_->watchCount() : 0; }

 private:
  FSWatcher() = default;

  std::unique_ptr<FolderWatcher> watcher_;
};

}  // namespace tobrisk
