#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/MainLoop.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {

// File-system events of a folder, or of a whole tree, through inotify on the main loop. A tree
// watch joins subfolders as they appear, within a budget of watches, because the kernel's watch
// limit is shared by every program of the user; it is filled breadth first, so shallow folders
// are watched before deep ones. Main thread only; the loop must outlive it.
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
    // Seconds over which a burst is gathered: the first change after a quiet time is reported at
    // once, later ones together when the time is up. 0 reports every read of the queue.
    double latency = 0;
  };

  // The paths that changed since the last call, in order and without repeats: "{folder}/{name}"
  // for an entry, the folder itself for an event on it, the root when the kernel dropped events.
  using Handler = std::function<void(const std::vector<std::filesystem::path>& changed)>;

  // Nothing when inotify is not available or the root cannot be watched (missing, not a folder).
  static std::unique_ptr<FolderWatcher> watch(MainLoop& loop, const std::filesystem::path& root,
                                              Options options, Handler handler);
  // Several roots on one queue; those that cannot be watched are left out. Nothing when none can.
  static std::unique_ptr<FolderWatcher> watch(MainLoop& loop,
                                              const std::vector<std::filesystem::path>& roots,
                                              Options options, Handler handler);

  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  ~FolderWatcher();

  // Reads and reports at once what the kernel has queued so far (within the latency, holds it
  // as a read from the loop would). Never waits.
  void poll() { readable(); }

  // Folders watched now.
  std::size_t watchCount() const { return folders_.size(); }
  // A subfolder was left out because the budget was spent.
  bool overBudget() const { return overBudget_; }

 private:
  FolderWatcher(MainLoop& loop, UniqueFd fd, Options options, Handler handler);
  bool add(const std::filesystem::path& folder);
  // Joins the subfolders below each of `folders` (themselves already watched), nearest first.
  void addTrees(std::vector<std::filesystem::path> folders);
  void readable();
  void gathered(std::vector<std::filesystem::path> changed);
  void deliver();

  MainLoop& loop_;
  UniqueFd fd_;
  std::vector<std::filesystem::path> roots_;
  Options options_;
  Handler handler_;
  std::unordered_map<int, std::filesystem::path> folders_;
  bool overBudget_ = false;
  // Changes held until the latency runs out, and the time that is running.
  std::vector<std::filesystem::path> held_;
  std::unordered_set<std::string> heldNames_;
  Cancellable quiet_;
  Cancellable watch_;
};

}  // namespace tobrisk
