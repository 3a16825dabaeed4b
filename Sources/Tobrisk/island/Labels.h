#pragma once

#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>

#include "session/Scheduler.h"
#include "session/SessionRecord.h"
#include "activity/UsageWindow.h"
#include "app/L10n.h"

// Every text and kind the island shows for an item, derived from the item alone: no state, no
// side effects. Fixed texts go through tr(); texts taken from a record come back as written.
// Main thread (tr reads the language setting).
namespace tobrisk::Labels {

// Kind cards that monitors mark in `tool` (exact, whole-text comparisons).
bool isClipboard(const IslandItem& item);
bool isAlert(const IslandItem& item);
bool isUsage(const IslandItem& item);
bool isChanges(const IslandItem& item);
bool isPullRequest(const IslandItem& item);
bool isConflict(const IslandItem& item);
// Source build or git with tool "Deploy".
bool isDeployment(const IslandItem& item);
// Source git whose tool is absent or anything but "CI", "PR", "Deploy" or "Conflict".
bool isGitOperation(const IslandItem& item);

// The card's main line ("Waiting for approval", "Pull request merged", an alert's title, ...).
std::string headline(const IslandItem& item);
// The short word beside the state glyph ("Approve", "Live", "95%", ...).
std::string stateWord(const IslandItem& item);
// What a screen reader says: [title], source name, project, headline, [summary], joined by ", ".
std::string accessibility(const IslandItem& item);

// "Trace", "JSON" or "Color" by the clipboard record's sub-kind; empty for a secret or anything
// else.
std::string clipboardWord(const IslandItem& item);
// A usage card's headline and word, from its summary ("95", "100" or "reset").
std::string usageHeadline(const IslandItem& item);
std::string usageWord(const IslandItem& item);
// "5-hour limit", "Weekly limit", "90-minute limit", ...
std::string windowName(const UsageWindow& window);

// The reset time as a time of day in the interface language, with the abbreviated weekday when it
// falls on another calendar day than `now`; system time zone. Dates are seconds since 1970.
std::string resetText(double resetsAt, double now);
// The same in the given language (en or zh) and time zone.
std::string resetText(double resetsAt, double now, AppLanguage language, const QTimeZone& zone);

struct ChangeCounts {
  std::int64_t added = 0;
  std::int64_t removed = 0;
  bool operator==(const ChangeCounts&) const = default;
};
// The counts that end a change summary ("... +12 −4", the minus sign U+2212); nothing for any
// other item or text.
std::optional<ChangeCounts> changeCounts(const IslandItem& item);

// The agent a change or usage card is about (named in lastEvent), else the record's own source.
Source iconSource(const IslandItem& item);

// "m:ss", or "h:mm:ss" from an hour on; whole seconds, 0 when `since` is after `now`.
std::string elapsed(double since, double now);

}  // namespace tobrisk::Labels
