#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "activity/ChangeSet.h"
#include "monitors/DiffModel.h"
#include "platform/MainLoop.h"

namespace tobrisk {

class DiffView;

// The diff windows, one per change set (keyed by its two tree ids), kept for the life of the app:
// a closed window is only hidden, and the next show() of its set replaces it with a fresh one.
// Main thread only; the loop must outlive this object.
class DiffWindows final {
 public:
  explicit DiffWindows(MainLoop& loop);
  DiffWindows(MainLoop& loop, DiffModel::Options options);
  DiffWindows(const DiffWindows&) = delete;
  DiffWindows& operator=(const DiffWindows&) = delete;
  ~DiffWindows();

  // Brings the set's window forward, selecting `file` when given; a set without a visible window
  // gets a new one, centred, with `file` (or the first file) selected. `title` shows under the
  // repository's name. The island's onOpenDiff is pointed here.
  void show(const ChangeSet& set, const std::optional<std::string>& file, const std::string& title);

  // The set's base, "..", and its end.
  static std::string key(const ChangeSet& set);
  // The window kept under the key, visible or not; nullptr when there is none.
  DiffView* window(const std::string& key) const;
  std::size_t count() const { return windows_.size(); }

 private:
  MainLoop& loop_;
  DiffModel::Options options_;
  std::map<std::string, std::unique_ptr<DiffView>> windows_;
};

}  // namespace tobrisk
