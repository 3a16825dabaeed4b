#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/OrderedJSON.h"
#include "session/SessionRecord.h"

namespace tobrisk {

// One rate-limit window of one coding agent: how much of it is used and when it starts over.
struct UsageWindow {
  // The length of a window in the words the island uses for it.
  struct Kind {
    enum class Case { other, fiveHours, day, week, month };
    Case which = Case::other;
    std::int64_t minutes = 0;  // other only

    static Kind other(std::int64_t minutes) { return {Case::other, minutes}; }
    static Kind of(Case which) { return {which, 0}; }

    // Minutes count for other alone.
    friend bool operator==(const Kind& a, const Kind& b) {
      return a.which == b.which && (a.which != Case::other || a.minutes == b.minutes);
    }
  };

  // Unique across agents: "codex.primary", "codex.secondary", "claude.five_hour",
  // "claude.seven_day", "grok.credits".
  std::string id;
  Source agent = Source::codex;
  std::int64_t minutes = 0;  // 0 when the reader has no length
  double usedPercent = 0;    // as reported, not clamped to 0-100
  double resetsAt = 0;       // seconds since 1970

  // 300 minutes fiveHours, 1440 day, 10080 week, 28 to 31 days month, anything else other.
  Kind kind() const;

  bool operator==(const UsageWindow&) const = default;
};

// How close a window is to its limit; ordered by raw value.
enum class UsageStage : int { none = 0, warn80 = 80, warn95 = 95, exhausted = 100 };

// At least 99.9 exhausted (a service's 99.95 counts), 95 warn95, 80 warn80, else none (NaN too).
UsageStage usageStage(double percent);

// The five fields as keys, the agent by its source name.
JSONValue usageWindowToJSON(const UsageWindow& window);
// Nothing unless all five keys are present with the right types and a known source; other keys
// are ignored. Never throws.
std::optional<UsageWindow> usageWindowFromJSON(const JSONValue& value);

// The bytes as a JSON object, for the usage readers; nothing for anything else. Never throws.
std::optional<JSONValue> parseUsageObject(std::string_view bytes);

}  // namespace tobrisk
