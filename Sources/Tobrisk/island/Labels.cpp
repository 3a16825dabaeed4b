#include "island/Labels.h"

#include <QDateTime>
#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "session/HookEvent.h"
#include "foundation/Regex.h"
#include "foundation/Text.h"

namespace tobrisk::Labels {

namespace {

bool toolIs(const SessionRecord& record, std::string_view kind) {
  return record.tool.has_value() && *record.tool == kind;
}

bool gitCard(const IslandItem& item, std::string_view kind) {
  return item.record.source == Source::git && toolIs(item.record, kind);
}

bool eventIs(const SessionRecord& record, std::string_view event) {
  return record.lastEvent.has_value() && *record.lastEvent == event;
}

struct PullRequestText {
  std::string_view word, headline;
};

PullRequestText pullRequestText(const IslandItem& item) {
  static constexpr std::pair<std::string_view, PullRequestText> events[] = {
      {"reviewRequested", {"Review", "Review requested"}},
      {"changesRequested", {"Changes", "Changes requested"}},
      {"mentioned", {"Mention", "You were mentioned"}},
      {"assigned", {"Assigned", "Assigned to you"}},
      {"approved", {"Approved", "Pull request approved"}},
      {"merged", {"Merged", "Pull request merged"}},
      {"closed", {"Closed", "Pull request closed"}},
  };
  for (const auto& [event, text] : events)
    if (eventIs(item.record, event)) return text;
  return {"Activity", "New activity"};
}

// A git operation's own word ("Committed", "Pushed", ...) is a table key like any fixed text.
std::string gitOperationWord(const SessionRecord& record) {
  return tr(record.tool ? std::string_view(*record.tool) : std::string_view("Updated"));
}

std::optional<std::string> shortTool(const SessionRecord& record) {
  if (!record.tool) return std::nullopt;
  return ToolWord::shortWord(std::string_view(*record.tool));
}

std::string displayHeadline(const IslandItem& item) {
  const SessionRecord& r = item.record;
  switch (item.display) {
    case DisplayState::awaiting:
      return tr("Waiting for approval");
    case DisplayState::failed:
      if (r.source == Source::build) return tr("Command failed");
      if (r.source == Source::git) return tr("CI failed");
      if (r.source == Source::service) return tr("Service down");
      return tr("Turn failed");
    case DisplayState::working:
      if (r.source == Source::service) return tr("Port in use");
      if (r.source == Source::git) return tr("CI running");
      if (r.tool) return tr("Running %@", shortTool(r).value_or(*r.tool));
      return isAgent(r.source) ? tr("Thinking") : tr("Running");
    case DisplayState::compacting:
      return tr("Compacting context");
    case DisplayState::stale:
      return tr("No response for a while");
    case DisplayState::done:
      if (r.source == Source::build) return tr("Command finished");
      if (r.source == Source::service) return tr("Service is back");
      if (r.source == Source::git)
        return isGitOperation(item) ? gitOperationWord(r) : tr("CI passed");
      return tr("Finished");
  }
  return {};
}

std::string displayWord(const IslandItem& item) {
  const SessionRecord& r = item.record;
  switch (item.display) {
    case DisplayState::compacting:
      return tr("Compacting");
    case DisplayState::stale:
      return tr("No response");
    case DisplayState::done:
      if (r.source == Source::git)
        return isGitOperation(item) ? gitOperationWord(r) : tr("CI passed");
      if (r.source == Source::service) return tr("Back up");
      return tr("Done");
    case DisplayState::awaiting:
      return toolIs(r, "AskUserQuestion") ? tr("Answer") : tr("Approve");
    case DisplayState::failed:
      if (r.source == Source::git) return tr("CI failed");
      if (r.source == Source::service) return tr("Down");
      return tr("Failed");
    case DisplayState::working:
      if (r.source == Source::git) return tr("CI running");
      if (r.source == Source::service) return tr("Listening");
      if (std::optional<std::string> word = shortTool(r)) return *word;
      return isAgent(r.source) ? tr("Thinking") : tr("Running");
  }
  return {};
}

// A whole run of ASCII digits that fits; anything else (other scripts' digits, overflow) is not a
// number here.
std::optional<std::int64_t> decimal(std::string_view run) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

}  // namespace

bool isClipboard(const IslandItem& item) { return gitCard(item, Scheduler::clipboardKind); }
bool isAlert(const IslandItem& item) { return gitCard(item, Scheduler::alertKind); }
bool isUsage(const IslandItem& item) { return gitCard(item, Scheduler::usageKind); }
bool isChanges(const IslandItem& item) { return gitCard(item, Scheduler::changesKind); }
bool isPullRequest(const IslandItem& item) { return gitCard(item, "PR"); }
bool isConflict(const IslandItem& item) { return gitCard(item, "Conflict"); }

bool isDeployment(const IslandItem& item) {
  const Source source = item.record.source;
  return (source == Source::build || source == Source::git) && toolIs(item.record, "Deploy");
}

bool isGitOperation(const IslandItem& item) {
  if (item.record.source != Source::git) return false;
  for (std::string_view kind : {"CI", "PR", "Deploy", "Conflict"})
    if (toolIs(item.record, kind)) return false;
  return true;
}

std::string headline(const IslandItem& item) {
  const SessionRecord& r = item.record;
  if (isAlert(item)) return r.title.value_or("");
  if (isClipboard(item)) return clipboardWord(item);
  if (isUsage(item)) return usageHeadline(item);
  if (isChanges(item)) return tr("Changes this turn");
  if (r.source == Source::update) {
    const std::string name = r.title.value_or("Tobrisk");
    if (eventIs(r, "downloading")) return tr("Downloading %@", name);
    if (eventIs(r, "extracting")) return tr("Preparing %@", name);
    if (eventIs(r, "ready")) return tr("%@ is ready to install", name);
    if (eventIs(r, "installing")) return tr("Installing %@", name);
    return tr("%@ is available", name);
  }
  if (isPullRequest(item)) return tr(pullRequestText(item).headline);
  if (isConflict(item)) {
    if (eventIs(r, "rebase")) return tr("Rebase stopped by conflicts");
    if (eventIs(r, "cherry-pick")) return tr("Cherry-pick has conflicts");
    if (eventIs(r, "revert")) return tr("Revert has conflicts");
    return tr("Merge has conflicts");
  }
  const bool finished = item.display == DisplayState::failed || item.display == DisplayState::done;
  if (r.source == Source::build && r.lastEvent && r.lastEvent->starts_with("xcode") && finished) {
    const bool failed = item.display == DisplayState::failed;
    if (*r.lastEvent == "xcode-test") return failed ? tr("Tests failed") : tr("Tests passed");
    return failed ? tr("Build failed") : tr("Build succeeded");
  }
  if (isDeployment(item)) {
    if (item.display == DisplayState::done) return tr("Deployed");
    if (item.display == DisplayState::failed) return tr("Deploy failed");
    return tr("Deploying");
  }
  return displayHeadline(item);
}

std::string stateWord(const IslandItem& item) {
  const SessionRecord& r = item.record;
  if (isPullRequest(item)) return tr(pullRequestText(item).word);
  if (r.source == Source::update) {
    if (eventIs(r, "downloading")) return tr("Downloading");
    if (eventIs(r, "extracting")) return tr("Preparing");
    if (eventIs(r, "ready")) return tr("Restart");
    if (eventIs(r, "installing")) return tr("Installing");
    return tr("View update");
  }
  if (isChanges(item)) return r.summary ? *r.summary : tr("Changes this turn");
  if (isClipboard(item)) return clipboardWord(item);
  if (isAlert(item)) return r.title.value_or("");
  if (isUsage(item)) return usageWord(item);
  if (isConflict(item)) return tr("Conflict");
  if (isDeployment(item)) {
    if (item.display == DisplayState::done) return tr("Live");
    if (item.display == DisplayState::failed) return tr("Failed");
    return tr("Deploying");
  }
  return displayWord(item);
}

std::string accessibility(const IslandItem& item) {
  const SessionRecord& r = item.record;
  std::vector<std::string> parts;
  if (r.title) parts.push_back(*r.title);
  parts.push_back(std::string(displayName(r.source)));
  parts.push_back(r.projectName());
  parts.push_back(headline(item));
  if (r.summary) parts.push_back(*r.summary);
  std::string spoken;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) spoken += ", ";
    spoken += parts[i];
  }
  return spoken;
}

std::string clipboardWord(const IslandItem& item) {
  const SessionRecord& r = item.record;
  if (eventIs(r, "trace")) return tr("Trace");
  if (eventIs(r, "json")) return "JSON";
  if (eventIs(r, "color")) return tr("Color");
  return {};
}

std::string usageHeadline(const IslandItem& item) {
  const std::string summary = item.record.summary.value_or("");
  if (summary == "100") return tr("Limit reached");
  if (summary == "reset") return tr("Available again");
  return tr("%@ used", summary + "%");
}

std::string usageWord(const IslandItem& item) {
  const std::string summary = item.record.summary.value_or("");
  if (summary == "100") return tr("Used up");
  if (summary == "reset") return tr("Restored");
  return summary + "%";
}

std::string windowName(const UsageWindow& window) {
  const UsageWindow::Kind kind = window.kind();
  switch (kind.which) {
    case UsageWindow::Kind::Case::fiveHours:
      return tr("5-hour limit");
    case UsageWindow::Kind::Case::day:
      return tr("Daily limit");
    case UsageWindow::Kind::Case::week:
      return tr("Weekly limit");
    case UsageWindow::Kind::Case::month:
      return tr("Monthly limit");
    case UsageWindow::Kind::Case::other:
      break;
  }
  if (kind.minutes >= 1) return tr("%lld-minute limit", kind.minutes);
  return tr("Usage limit");
}

std::string resetText(double resetsAt, double now) {
  return resetText(resetsAt, now, resolved(L10n::currentSetting()), QTimeZone::systemTimeZone());
}

std::string resetText(double resetsAt, double now, AppLanguage language, const QTimeZone& zone) {
  // A date no clock can show (a reader's garbage) gets no text rather than an overflow.
  constexpr double limit = 1e13;
  if (!std::isfinite(resetsAt) || !std::isfinite(now) || std::fabs(resetsAt) > limit ||
      std::fabs(now) > limit)
    return {};
  const QLocale locale(resolved(language) == AppLanguage::zh ? QStringLiteral("zh-Hans")
                                                             : QStringLiteral("en"));
  const QDateTime at =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(resetsAt * 1000)), zone);
  const QDateTime current =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(now * 1000)), zone);
  QString text = locale.toString(at.time(), locale.timeFormat(QLocale::ShortFormat));
  if (at.date() != current.date())
    text = locale.dayName(at.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + text;
  return text.toStdString();
}

std::optional<ChangeCounts> changeCounts(const IslandItem& item) {
  if (!isChanges(item) || !item.record.summary) return std::nullopt;
  static const Regex ending("\\+(\\d+) \u2212(\\d+)$");
  const std::string summary = Text::repairUTF8(*item.record.summary);
  const std::optional<Regex::Match> match = ending.search(summary);
  if (!match) return std::nullopt;

  std::vector<std::int64_t> numbers;
  std::string run;
  auto endRun = [&] {
    if (run.empty()) return;
    if (std::optional<std::int64_t> value = decimal(run)) numbers.push_back(*value);
    run.clear();
  };
  for (std::string_view character : Text::graphemes(match->view(summary))) {
    if (Text::isNumeric(Text::decodeAt(character, 0).scalar)) {
      run += character;
    } else {
      endRun();
    }
  }
  endRun();
  if (numbers.size() != 2) return std::nullopt;
  return ChangeCounts{numbers[0], numbers[1]};
}

Source iconSource(const IslandItem& item) {
  const SessionRecord& r = item.record;
  if ((isChanges(item) || isUsage(item)) && r.lastEvent) {
    if (std::optional<Source> agent = sourceFromRawValue(*r.lastEvent)) return *agent;
  }
  return r.source;
}

std::string elapsed(double since, double now) {
  const double seconds = now - since;
  long long s = 0;
  if (seconds > 0) s = seconds < 9e15 ? static_cast<long long>(seconds) : 9'000'000'000'000'000LL;
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace tobrisk::Labels
