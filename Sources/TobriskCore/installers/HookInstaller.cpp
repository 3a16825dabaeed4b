#include "installers/HookInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "installers/Backups.h"
#include "installers/CopilotInstaller.h"
#include "foundation/Error.h"
#include "installers/KimiInstaller.h"
#include "installers/PiInstaller.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"

namespace tobrisk::HookInstaller {

namespace fs = std::filesystem;

namespace {

// Calls visit(entry) for every candidate entry of one event list: the entries of a nested group,
// or the element itself in the flat layout. Stops early when visit returns false.
template <typename Visit>
bool forEachCandidate(const JSONValue& list, Visit&& visit) {
  const JSONValue::Array* elements = list.arrayValue();
  if (elements == nullptr) return true;
  for (const JSONValue& element : *elements) {
    if (!element.isObject()) continue;
    const JSONValue* inner = element["hooks"];
    if (inner != nullptr && inner->isArray()) {
      for (const JSONValue& entry : *inner->arrayValue()) {
        if (!visit(entry)) return false;
      }
    } else if (!visit(element)) {
      return false;
    }
  }
  return true;
}

const std::string* commandText(const JSONValue& entry) {
  if (!entry.isObject()) return nullptr;
  const JSONValue* command = entry["command"];
  if (command == nullptr) command = entry["bash"];
  return command == nullptr ? nullptr : command->stringPointer();
}

// Swift's Int(text): an optional sign and decimal digits, nothing else.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

JSONValue group(std::string_view command, int timeout) {
  JSONValue entry = JSONValue::object({{"type", JSONValue::string("command")},
                                       {"command", JSONValue::string(std::string(command))},
                                       {"timeout", JSONValue::integer(timeout)}});
  return JSONValue::object({{"hooks", JSONValue::array({std::move(entry)})}});
}

Status documentStatus(const JSONValue& document, const HookTarget& target,
                      const fs::path& hookPath) {
  std::vector<std::string> commands = managedCommands(document, target.container);
  if (commands.empty()) return Status::notInstalled();
  const std::string current = command(target.source, hookPath);
  for (const std::string& text : commands) {
    if (text != current) return Status::stale();
  }
  std::vector<std::string> present = installedEvents(document, target.container);
  for (const std::string& event : target.events) {
    if (std::find(present.begin(), present.end(), event) == present.end()) return Status::stale();
  }
  if (target.enableFlag) {
    const JSONValue* flag = valueAt(document, *target.enableFlag);
    if (flag == nullptr || flag->boolValue() != true) return Status::stale();
  }
  auto expect = [&](const std::set<std::string>& events, int seconds) {
    for (const std::string& event : events) {
      if (managedTimeout(document, target.container, event) != seconds) return false;
    }
    return true;
  };
  if (!expect(target.blockingEvents, HookTarget::blockingTimeout) ||
      !expect(target.clampedEvents, HookTarget::clampedTimeout)) {
    return Status::stale();
  }
  return isExecutableFile(hookPath) ? Status::installed() : Status::stale();
}

}  // namespace

std::string describe(const Status& status) {
  switch (status.kind) {
    case Status::Kind::unreadable:
      return "unreadable: " + status.message;
    case Status::Kind::notInstalled:
      return "notInstalled";
    case Status::Kind::installed:
      return "installed";
    case Status::Kind::stale:
      return "stale";
  }
  return "notInstalled";
}

const JSONValue* valueAt(const JSONValue& value, const KeyPath& path) {
  const JSONValue* current = &value;
  for (const std::string& key : path) {
    if (!current->isObject()) return nullptr;
    current = (*current)[key];
    if (current == nullptr) return nullptr;
  }
  return current;
}

void setAt(JSONValue& value, const KeyPath& path, std::optional<JSONValue> newValue) {
  if (path.empty()) return;
  if (path.size() == 1) {
    value.set(path.front(), std::move(newValue));
    return;
  }
  const JSONValue* existing = value[path.front()];
  JSONValue child = existing != nullptr && existing->isObject() ? *existing : JSONValue::object();
  setAt(child, KeyPath(path.begin() + 1, path.end()), std::move(newValue));
  value.set(path.front(), std::move(child));
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string command(Source source, const fs::path& hookPath) {
  std::string line = std::string(TobriskPaths::managedMarker) + " " +
                     shellQuoted(hookPath.string()) + " --source " + std::string(rawValue(source));
  if (source == Source::claude || source == Source::codex) line += " --ppid \"$PPID\"";
  return line;
}

bool isOwnEntry(const JSONValue& entry) {
  const std::string* text = commandText(entry);
  return text != nullptr && Text::contains(*text, TobriskPaths::managedMarker) &&
         Text::contains(*text, TobriskPaths::hookBinaryName);
}

std::vector<std::string> managedCommands(const JSONValue& document, const KeyPath& container) {
  std::vector<std::string> commands;
  const JSONValue* hooks = valueAt(document, container);
  if (hooks == nullptr || !hooks->isObject()) return commands;
  for (const JSONMember& member : *hooks->objectValue()) {
    forEachCandidate(member.value, [&](const JSONValue& entry) {
      if (isOwnEntry(entry)) commands.push_back(*commandText(entry));
      return true;
    });
  }
  return commands;
}

std::vector<std::string> installedEvents(const JSONValue& document, const KeyPath& container) {
  std::vector<std::string> events;
  const JSONValue* hooks = valueAt(document, container);
  if (hooks == nullptr || !hooks->isObject()) return events;
  for (const JSONMember& member : *hooks->objectValue()) {
    bool found = false;
    forEachCandidate(member.value, [&](const JSONValue& entry) {
      found = isOwnEntry(entry);
      return !found;
    });
    if (found && std::find(events.begin(), events.end(), member.key) == events.end()) {
      events.push_back(member.key);
    }
  }
  return events;
}

std::optional<std::int64_t> managedTimeout(const JSONValue& document, const KeyPath& container,
                                           std::string_view event) {
  const JSONValue* hooks = valueAt(document, container);
  if (hooks == nullptr) return std::nullopt;
  const JSONValue* list = (*hooks)[event];
  if (list == nullptr || !list->isArray()) return std::nullopt;
  std::optional<std::int64_t> answer;
  forEachCandidate(*list, [&](const JSONValue& entry) {
    if (!isOwnEntry(entry)) return true;
    const JSONValue* timeout = entry["timeout"];
    if (timeout == nullptr) timeout = entry["timeoutSec"];
    if (timeout != nullptr) {
      if (std::optional<std::string> text = timeout->numberText()) answer = decimalInteger(*text);
    }
    return false;
  });
  return answer;
}

JSONValue removing(JSONValue document, const KeyPath& container) {
  const JSONValue* found = valueAt(document, container);
  if (found == nullptr || !found->isObject() || found->objectValue()->empty()) return document;
  JSONValue hooks = *found;
  bool changed = false;
  JSONValue::Object kept;
  for (JSONMember& member : *hooks.objectValue()) {
    JSONValue::Array* elements = member.value.arrayValue();
    if (elements == nullptr) {
      kept.push_back(std::move(member));
      continue;
    }
    JSONValue::Array remaining;
    bool lostElement = false;
    for (JSONValue& element : *elements) {
      JSONValue* inner = element.isObject() ? element["hooks"] : nullptr;
      if (inner != nullptr && inner->isArray()) {
        JSONValue::Array& all = *inner->arrayValue();
        if (std::none_of(all.begin(), all.end(), isOwnEntry)) {
          remaining.push_back(std::move(element));
          continue;
        }
        JSONValue::Array entries;
        for (JSONValue& entry : all) {
          if (!isOwnEntry(entry)) entries.push_back(std::move(entry));
        }
        changed = true;
        if (entries.empty()) {
          lostElement = true;
        } else {
          element.set("hooks", JSONValue::array(std::move(entries)));
          remaining.push_back(std::move(element));
        }
      } else if (isOwnEntry(element)) {
        changed = true;
        lostElement = true;
      } else {
        remaining.push_back(std::move(element));
      }
    }
    if (lostElement && remaining.empty()) continue;
    kept.push_back({member.key, JSONValue::array(std::move(remaining))});
  }
  if (!changed) return document;
  if (kept.empty()) {
    setAt(document, container, std::nullopt);
  } else {
    setAt(document, container, JSONValue::object(std::move(kept)));
  }
  return document;
}

JSONValue installing(JSONValue document, const std::vector<std::string>& events,
                     std::string_view command, const KeyPath& container,
                     const std::optional<KeyPath>& enableFlag,
                     const std::set<std::string>& blocking, const std::set<std::string>& clamped) {
  auto timeoutFor = [&](const std::string& event) {
    return blocking.contains(event)  ? HookTarget::blockingTimeout
           : clamped.contains(event) ? HookTarget::clampedTimeout
                                     : HookTarget::defaultTimeout;
  };
  // Entries that are already exactly what would be written stay where they are: removing and
  // appending them again would move them behind anything added since, and Codex asks the user to
  // review its hooks again after any change to them.
  const std::vector<std::string> present = managedCommands(document, container);
  const JSONValue* current = valueAt(document, container);
  if (current != nullptr && current->isObject() && present.size() == events.size() &&
      std::all_of(present.begin(), present.end(),
                  [&](const std::string& text) { return text == command; }) &&
      std::all_of(events.begin(), events.end(), [&](const std::string& event) {
        const JSONValue* list = (*current)[event];
        const JSONValue ours = group(command, timeoutFor(event));
        return list != nullptr && list->isArray() &&
               std::find(list->arrayValue()->begin(), list->arrayValue()->end(), ours) !=
                   list->arrayValue()->end();
      })) {
    if (enableFlag) setAt(document, *enableFlag, JSONValue::boolean(true));
    return document;
  }
  document = removing(std::move(document), container);
  if (!document.isObject()) document = JSONValue::object();
  const JSONValue* found = valueAt(document, container);
  JSONValue hooks = found != nullptr && found->isObject() ? *found : JSONValue::object();
  for (const std::string& event : events) {
    int timeout = timeoutFor(event);
    const JSONValue* existing = hooks[event];
    JSONValue list = existing != nullptr && existing->isArray() ? *existing : JSONValue::array();
    list.arrayValue()->push_back(group(command, timeout));
    hooks.set(event, std::move(list));
  }
  setAt(document, container, std::move(hooks));
  if (enableFlag) setAt(document, *enableFlag, JSONValue::boolean(true));
  return document;
}

std::optional<Document> read(const fs::path& url) {
  std::optional<std::string> text = AtomicFile::read(url);
  if (!text) return std::nullopt;
  if (!Text::isValidUTF8(*text)) throw Error("Couldn't read " + url.string() + ": not UTF-8 text");
  if (Text::trimmed(*text).empty()) {
    return Document{JSONValue::object(), true, OrderedJSON::layoutOf(*text)};
  }
  JSONValue value = OrderedJSON::parse(*text);
  return Document{std::move(value), text->back() == '\n', OrderedJSON::layoutOf(*text)};
}

void backup(const HookTarget& target) {
  std::string group =
      std::string(rawValue(target.source)) + "-" + target.fileURL.filename().string();
  Backups::backup(target.fileURL, group, TobriskPaths::backupsDirectory(),
                  std::chrono::system_clock::now());
}

void pruneBackups(const fs::path& folder, std::size_t keep,
                  std::chrono::system_clock::time_point now) {
  Backups::prune(folder, keep, now);
}

void write(const JSONValue& value, const fs::path& url, bool trailingNewline,
           const OrderedJSON::Layout& layout) {
  std::string text = OrderedJSON::serialize(value, layout.indent, layout.lineEnding);
  if (trailingNewline) text += layout.lineEnding;
  AtomicFile::replace(url, text);
}

void writeText(std::string_view text, const fs::path& url) { AtomicFile::replace(url, text); }

std::variant<std::string, Status> readForStatus(const fs::path& url) {
  std::optional<std::string> text;
  try {
    text = AtomicFile::read(url);
  } catch (const std::exception& error) {
    return Status::unreadable(error.what());
  }
  if (!text) return Status::notInstalled();
  if (!Text::isValidUTF8(*text)) return Status::unreadable("not UTF-8");
  return std::move(*text);
}

void deleteFile(const fs::path& url) {
  std::error_code error;
  if (!fs::remove(url, error) && error) {
    throw Error("Couldn't delete " + url.string() + ": " + error.message());
  }
}

bool isExecutableFile(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

Status jsonStatus(const HookTarget& target, const fs::path& hookPath) {
  std::optional<Document> document;
  try {
    document = read(target.fileURL);
  } catch (const std::exception& error) {
    return Status::unreadable(error.what());
  }
  if (!document) return Status::notInstalled();
  return documentStatus(document->value, target, hookPath);
}

void jsonInstall(const HookTarget& target, const fs::path& hookPath) {
  std::optional<Document> document = read(target.fileURL);
  backup(target);
  JSONValue base = document ? std::move(document->value) : JSONValue::object();
  JSONValue result =
      installing(std::move(base), target.events, command(target.source, hookPath), target.container,
                 target.enableFlag, target.blockingEvents, target.clampedEvents);
  write(result, target.fileURL, !document || document->trailingNewline,
        document ? document->layout : OrderedJSON::Layout());
}

void jsonUninstall(const HookTarget& target) {
  std::optional<Document> document = read(target.fileURL);
  if (!document) return;
  JSONValue result = removing(document->value, target.container);
  if (result == document->value) return;
  backup(target);
  const JSONValue::Object* members = result.objectValue();
  if (target.ownsFile && members != nullptr && members->empty()) {
    deleteFile(target.fileURL);
    return;
  }
  write(result, target.fileURL, document->trailingNewline, document->layout);
}

Status status(const HookTarget& target, const fs::path& hookPath) {
  switch (target.kind) {
    case HookTarget::Kind::json:
      return jsonStatus(target, hookPath);
    case HookTarget::Kind::copilot:
      return copilotStatus(target, hookPath);
    case HookTarget::Kind::kimiTOML:
      return kimiStatus(target, hookPath);
    case HookTarget::Kind::piExtension:
      return piStatus(target, hookPath);
  }
  return Status::notInstalled();
}

void install(const HookTarget& target, const fs::path& hookPath) {
  // The agents' files are UTF-8 text: such a path would make Kimi's TOML unparsable, be written
  // repaired (so never run) into the JSON files, and never read back as current.
  if (!Text::isValidUTF8(hookPath.native())) {
    throw Error("Couldn't install the hooks: the relay's path " +
                Text::repairUTF8(hookPath.native()) + " is not UTF-8 text.");
  }
  switch (target.kind) {
    case HookTarget::Kind::json:
      return jsonInstall(target, hookPath);
    case HookTarget::Kind::copilot:
      return copilotInstall(target, hookPath);
    case HookTarget::Kind::kimiTOML:
      return kimiInstall(target, hookPath);
    case HookTarget::Kind::piExtension:
      return piInstall(target, hookPath);
  }
}

void uninstall(const HookTarget& target) {
  switch (target.kind) {
    case HookTarget::Kind::json:
      return jsonUninstall(target);
    case HookTarget::Kind::copilot:
      return copilotUninstall(target);
    case HookTarget::Kind::kimiTOML:
      return kimiUninstall(target);
    case HookTarget::Kind::piExtension:
      return piUninstall(target);
  }
}

}  // namespace tobrisk::HookInstaller
