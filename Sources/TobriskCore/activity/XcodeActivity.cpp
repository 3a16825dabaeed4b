#include "activity/XcodeActivity.h"

#include "foundation/Text.h"
#include "session/TobriskPaths.h"

namespace tobrisk {

std::string_view rawValue(XcodeActivity::Kind kind) {
  return kind == XcodeActivity::Kind::test ? "test" : "build";
}

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string textOr(const JSONValue& object, std::string_view key, std::string fallback) {
  const JSONValue* member = object[key];
  if (const std::string* text = member ? member->stringPointer() : nullptr) return *text;
  return fallback;
}

std::int64_t integerOr0(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member ? member->integerValue().value_or(0) : 0;
}

std::optional<double> number(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member ? member->doubleValue() : std::nullopt;
}

std::string removeAll(std::string text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
  return text;
}

std::optional<XcodeActivity> activity(const std::string& key, const JSONValue& entry) {
  const std::string domainType = textOr(entry, "domainType", "");
  const std::string title = textOr(entry, "title", "");
  XcodeActivity run;
  if (endsWith(domainType, "TestLog")) {
    run.kind = XcodeActivity::Kind::test;
  } else if (endsWith(domainType, "BuildLog") && title.rfind("Build", 0) == 0) {
    run.kind = XcodeActivity::Kind::build;
  } else {
    return std::nullopt;
  }
  const std::optional<double> started = number(entry, "timeStartedRecording");
  const std::optional<double> stopped = number(entry, "timeStoppedRecording");
  if (!started || !stopped || *started > *stopped) return std::nullopt;

  static const JSONValue empty = JSONValue::object();
  const JSONValue* observable = entry["primaryObservable"];
  if (!observable || !observable->isObject()) observable = &empty;
  run.id = textOr(entry, "uniqueIdentifier", key);
  run.scheme =
      textOr(entry, "schemeIdentifier-schemeName", removeAll(removeAll(title, "Build "), "Test "));
  run.started = *started + XcodeLogs::referenceDate;
  run.stopped = *stopped + XcodeLogs::referenceDate;
  run.status = textOr(*observable, "highLevelStatus", "S");
  run.errors = integerOr0(*observable, "totalNumberOfErrors");
  run.warnings = integerOr0(*observable, "totalNumberOfWarnings");
  run.testFailures = integerOr0(*observable, "totalNumberOfTestFailures");
  return run;
}

}  // namespace

std::filesystem::path XcodeLogs::derivedData() { return derivedData(TobriskPaths::home()); }

std::filesystem::path XcodeLogs::derivedData(const std::filesystem::path& home) {
  return home / "Library" / "Developer" / "Xcode" / "DerivedData";
}

std::vector<XcodeActivity> XcodeLogs::activities(const JSONValue& manifest) {
  std::vector<XcodeActivity> runs;
  const JSONValue* logs = manifest["logs"];
  if (!logs || !logs->isObject()) return runs;
  for (const JSONMember& member : *logs->objectValue()) {
    if (!member.value.isObject()) return {};
  }
  for (const JSONMember& member : *logs->objectValue()) {
    if (auto run = activity(member.key, member.value)) runs.push_back(std::move(*run));
  }
  return runs;
}

std::string XcodeLogs::projectName(std::string_view folder) {
  const std::size_t dash = folder.rfind('-');
  if (dash != std::string_view::npos && Text::graphemeCount(folder.substr(dash + 1)) == 28)
    return std::string(folder.substr(0, dash));
  return std::string(folder);
}

bool XcodeLogs::isNotable(const XcodeActivity& activity, double minimumSuccess) {
  return activity.failed() || activity.duration() >= minimumSuccess;
}

}  // namespace tobrisk
