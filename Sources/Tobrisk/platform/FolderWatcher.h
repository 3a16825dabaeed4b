#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/MainLoop.h"
#include "platform/UniqueFd.h"

namespace tobrisk {

// File-system events of a folder, or of a whole tree, through inotify on the main loop. A tree
// watch joins subfolders as they appear, within a budget of watches, because the kernel's watch
// limit is shared by every program of the user. Main thread only; the loop must outlive it.
class FolderWatcher {
 public:
  // What changed in one folder: entries created, deleted, renamed, or written and closed; and the
  // folder itself deleted or moved, after which it is not watched again.
  static constexpr std::uint32_t defaultEvents = 0x00000100 /* IN_CREATE */ |
                                                 0x00000200 /* IN_DELETE */ |
                                                 0x00000040 /* IN_MOVED_FROM */ |
                                                 0x00000080 /* IN_MOVED_TO */ |
                                                 0x00000008 /* IN_CLOSE_WRITE */ |
                                                 0x00000400 /* IN_DELETE_SELF */ |
                                                 0x00000800 /* IN_MOVE_SELF */;

  struct Options {
    bool recursive = false;
    // Most folders watched at once; subfolders beyond it go unwatched (overBudget() tells).
    std::size_t maxWatches = 1024;
    // Which subfolders a tree watch enters; every one when unset. Called with the folder's path.
    std::function<bool(const std::filesystem::path&)> descend = nullptr;
    std::uint32_t events = defaultEvents;
  };

  // The paths that changed since the last call, in order and without repeats: "{folder}/{name}"
  // for an entry, the folder itself for an event on it, the root when the kernel dropped events.
  using Handler = std::function<void(const std::vector<std::filesystem::path>& changed)>;

  // Nothing when inotify is not available or the root cannot be watched (missing, not a folder).
  static std::unique_ptr<FolderWatcher> watch(MainLoop& loop, const std::filesystem::path& root,
                                              Options options, Handler handler);

  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  ~FolderWatcher();

  // Folders watched now.
  std::size_t watchCount() const { return folders_.size(); }
  // A subfolder was left out because the budget was spent.
  bool overBudget() const { return overBudget_; }

 private:
  FolderWatcher(UniqueFd fd, std::filesystem::path root, Options options, Handler handler);
  bool add(const std::filesystem::path& folder);
  void addTree(const std::filesystem::path& folder);
  void readable();

  UniqueFd fd_;
  std::filesystem::path root_;
  Options options_;
  Handler handler_;
  std::unordered_map<int, std::filesystem::path> folders_;
  bool overBudget_ = false;
  Cancellable watch_;
};

}  // namespace tobrisk
