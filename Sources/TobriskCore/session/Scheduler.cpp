#include "session/Scheduler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tobrisk {

namespace {

bool isGitKind(const SessionRecord& record, std::string_view kind) {
  return record.source == Source::git && record.tool && *record.tool == kind;
}

// Comparisons of times that put not-a-number after every number, so that sorting stays a strict
// weak ordering whatever a monitor puts into a record.
bool earlier(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }
bool later(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

IslandItem makeItem(const SessionRecord& record, DisplayState display, bool quiet = false) {
  return IslandItem{record, display, quiet, record.key()};
}

}  // namespace

std::string_view rawValue(DisplayState display) {
  switch (display) {
    case DisplayState::awaiting:
      return "awaiting";
    case DisplayState::failed:
      return "failed";
    case DisplayState::working:
      return "working";
    case DisplayState::compacting:
      return "compacting";
    case DisplayState::stale:
      return "stale";
    case DisplayState::done:
      return "done";
  }
  return "done";
}

bool needsAttention(DisplayState display) {
  return display == DisplayState::awaiting || display == DisplayState::failed;
}

namespace Scheduler {

std::optional<IslandItem> display(const SessionRecord& record, double now,
                                  const SchedulerConfig& config,
                                  const std::set<std::string>& acknowledged) {
  const double age = now - record.stateSince;
  const double silence = now - record.updatedAt;
  const auto isAcknowledged = [&] { return acknowledged.contains(ackKey(record)); };

  // Limits are strict for turning stale or quiet, and a linger ends as soon as the age reaches it.
  switch (record.state) {
    case SessionState::idle:
    case SessionState::ended:
      return std::nullopt;
    case SessionState::working: {
      const bool neverStale = record.source == Source::update || record.source == Source::service;
      if (silence > config.staleAfter && !neverStale) return makeItem(record, DisplayState::stale);
      return makeItem(record, DisplayState::working);
    }
    case SessionState::compacting:
      if (silence > config.staleAfter) return makeItem(record, DisplayState::stale);
      return makeItem(record, DisplayState::compacting);
    case SessionState::awaiting:
      if (age > config.awaitingStaleAfter) return makeItem(record, DisplayState::stale);
      return makeItem(record, DisplayState::awaiting, age > config.awaitingQuietAfter);
    case SessionState::failed:
      if (isAcknowledged()) return std::nullopt;
      if (record.source == Source::service && record.port && age >= config.portDownLinger) {
        return std::nullopt;
      }
      return makeItem(record, DisplayState::failed);
    case SessionState::done:
      // Clipboard offers and alerts leave when their owner removes them.
      if (isGitKind(record, clipboardKind) || isGitKind(record, alertKind)) {
        return makeItem(record, DisplayState::done);
      }
      if (isGitKind(record, changesKind) || isGitKind(record, usageKind)) {
        if (age >= std::max(config.doneLinger, config.changesLinger) || isAcknowledged()) {
          return std::nullopt;
        }
        return makeItem(record, DisplayState::done);
      }
      if (age < config.doneLinger) return makeItem(record, DisplayState::done);
      return std::nullopt;
  }
  return std::nullopt;
}

std::string ackKey(const SessionRecord& record) {
  std::array<char, 512> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          record.stateSince, std::chars_format::fixed);
  std::string time = error == std::errc() ? std::string(buffer.data(), end) : "0";
  if (std::isfinite(record.stateSince) && time.find('.') == std::string::npos) time += ".0";
  return record.key() + "@" + time;
}

double rank(const IslandItem& item) {
  const SessionRecord& record = item.record;
  if (isGitKind(record, clipboardKind)) return 1.5;
  if (isGitKind(record, alertKind)) {
    if (record.lastEvent == "fail") return 1.2;
    if (record.lastEvent == "action") return 3.5;
    return 4;
  }
  switch (item.display) {
    case DisplayState::awaiting:
      return 0;
    case DisplayState::failed:
      return 1;
    case DisplayState::working:
    case DisplayState::compacting:
      return 2;
    case DisplayState::stale:
      return 3;
    case DisplayState::done:
      return 4;
  }
  return 4;
}

bool order(const IslandItem& a, const IslandItem& b) {
  const double rankA = rank(a);
  const double rankB = rank(b);
  if (rankA != rankB) return rankA < rankB;
  const bool awaitingA = a.display == DisplayState::awaiting;
  const bool awaitingB = b.display == DisplayState::awaiting;
  // An alert or clipboard record can be awaiting beside a finished one of the same rank: waiting
  // comes first there, so that the two tie-breaks never contradict each other.
  if (awaitingA != awaitingB) return awaitingA;
  if (awaitingA) return earlier(a.record.stateSince, b.record.stateSince);
  return later(a.record.updatedAt, b.record.updatedAt);
}

IslandLayout layout(const std::vector<SessionRecord>& records, double now,
                    const SchedulerConfig& config, const std::set<std::string>& acknowledged,
                    const std::optional<ManualPick>& pick) {
  std::vector<IslandItem> items;
  items.reserve(records.size());
  for (const SessionRecord& record : records) {
    if (auto item = display(record, now, config, acknowledged)) items.push_back(std::move(*item));
  }
  std::stable_sort(items.begin(), items.end(), order);
  if (items.empty()) return IslandLayout::empty();

  std::size_t primary = 0;
  if (pick) {
    const auto picked = std::find_if(items.begin(), items.end(), [&](const IslandItem& item) {
      return item.id == pick->key && item.record.stateSince == pick->stateSince;
    });
    if (picked != items.end()) {
      const double pickedRank = rank(*picked);
      const bool overtaken = std::any_of(items.begin(), items.end(), [&](const IslandItem& item) {
        return item.id != picked->id && rank(item) < pickedRank &&
               item.record.stateSince > pick->pickedAt;
      });
      if (!overtaken) primary = static_cast<std::size_t>(picked - items.begin());
    }
  }

  IslandLayout result;
  result.primary = items[primary];
  const std::size_t maxBubbles = static_cast<std::size_t>(std::max(config.maxBubbles, 0));
  for (IslandItem& item : items) {
    if (item.id == result.primary->id) continue;
    if (result.bubbles.size() < maxBubbles) {
      result.bubbles.push_back(std::move(item));
    } else {
      result.overflow.push_back(std::move(item));
    }
  }
  return result;
}

}  // namespace Scheduler

}  // namespace tobrisk
