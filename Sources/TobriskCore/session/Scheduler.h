#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SessionRecord.h"

namespace tobrisk {

// How the island shows a record, most pressing first.
enum class DisplayState { awaiting, failed, working, compacting, stale, done };

std::string_view rawValue(DisplayState display);
// The island expands and announces for these (awaiting, failed).
bool needsAttention(DisplayState display);

// One record as the island shows it.
struct IslandItem {
  SessionRecord record;
  DisplayState display = DisplayState::done;
  // An awaiting item that has waited past awaitingQuietAfter: the island stops expanding for it.
  bool quiet = false;
  std::string id;  // record.key()

  friend bool operator==(const IslandItem& a, const IslandItem& b) {
    return a.record == b.record && a.display == b.display && a.quiet == b.quiet;
  }
};

// The primary item, up to maxBubbles bubbles beside it, and the overflow behind them. A layout
// with any item always has a primary.
struct IslandLayout {
  std::optional<IslandItem> primary;
  std::vector<IslandItem> bubbles;
  std::vector<IslandItem> overflow;

  static IslandLayout empty() { return {}; }
  bool isEmpty() const { return !primary.has_value(); }
  bool operator==(const IslandLayout&) const = default;
};

// The item the user made primary by hand (a tapped bubble).
struct ManualPick {
  std::string key;
  double stateSince = 0;  // the picked record's stateSince at the moment of the pick
  double pickedAt = 0;
  bool operator==(const ManualPick&) const = default;
};

// Durations in seconds. SchedulerConfig{.doneLinger = x} takes the defaults for the rest.
struct SchedulerConfig {
  double doneLinger = 4;
  double changesLinger = 90;  // change summaries and usage notices; never shorter than doneLinger
  double portDownLinger = 15;
  double staleAfter = 600;
  double awaitingQuietAfter = 120;
  double awaitingStaleAfter = 1800;
  int maxBubbles = 3;  // 0 or more
  bool operator==(const SchedulerConfig&) const = default;
};

// What the island shows, decided from plain values: no clock, files or settings of its own.
// A record's age is now - stateSince, its silence now - updatedAt.
namespace Scheduler {

// Kind markers that monitors put into the tool field of git records.
inline constexpr std::string_view clipboardKind = "Clipboard";
inline constexpr std::string_view alertKind = "Alert";
inline constexpr std::string_view changesKind = "Changes";
inline constexpr std::string_view usageKind = "Usage";

// The item for one record, or nullopt when the record is not shown.
std::optional<IslandItem> display(const SessionRecord& record, double now,
                                  const SchedulerConfig& config,
                                  const std::set<std::string>& acknowledged);

// "{key}@{stateSince}", the time in the shortest text that reads back to the same double, always
// with a fraction ("1700000000.0"): a new state makes a new key, so an old dismissal lapses.
std::string ackKey(const SessionRecord& record);

// Urgency; lower is more urgent.
double rank(const IslandItem& item);

// True when a goes before b: by rank, then awaiting items by longest wait, then the most recently
// updated. A strict weak ordering for every pair of items.
bool order(const IslandItem& a, const IslandItem& b);

// Shown records sorted stably by order, the primary (the manual pick while nothing more urgent has
// begun since), then bubbles and overflow.
IslandLayout layout(const std::vector<SessionRecord>& records, double now,
                    const SchedulerConfig& config, const std::set<std::string>& acknowledged,
                    const std::optional<ManualPick>& pick);

}  // namespace Scheduler

}  // namespace tobrisk
