#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/UsageWindow.h"

namespace tobrisk {

// What changed for one window since the tracker last saw it.
struct UsageEvent {
  // reached: the window has just risen to `stage`. reset: it has come back from exhaustion.
  enum class Kind { reached, reset };
  Kind kind = Kind::reached;
  UsageStage stage = UsageStage::none;  // reached only
  UsageWindow window;                   // exactly as it was passed in

  static UsageEvent reached(UsageStage stage, UsageWindow window) {
    return {Kind::reached, stage, std::move(window)};
  }
  static UsageEvent reset(UsageWindow window) {
    return {Kind::reset, UsageStage::none, std::move(window)};
  }

  // The stage counts for reached alone.
  friend bool operator==(const UsageEvent& a, const UsageEvent& b) {
    return a.kind == b.kind && (a.kind != Kind::reached || a.stage == b.stage) &&
           a.window == b.window;
  }
};

// Remembers the last stage of every window it has been shown and tells which windows have just
// reached a higher stage or come back from exhaustion. The first update is a silent baseline for
// the 80 and 95 per cent warnings; an exhausted window is announced at once. A plain value used by
// one owner at a time.
class UsageTracker {
 public:
  // The events of this call in input order, at most one per window. A window whose reset time is
  // at or before now counts as stage none. A window missing from a call keeps its last stage.
  std::vector<UsageEvent> update(const std::vector<UsageWindow>& windows, double now);

  // The stage remembered for a window id; nothing for a window never shown.
  std::optional<UsageStage> stage(std::string_view id) const;

 private:
  std::map<std::string, UsageStage, std::less<>> stages_;
  bool seen_ = false;
};

}  // namespace tobrisk
