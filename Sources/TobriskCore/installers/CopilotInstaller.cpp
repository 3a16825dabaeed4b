#include "installers/CopilotInstaller.h"

#include "foundation/Error.h"

namespace tobrisk::HookInstaller {

namespace fs = std::filesystem;

namespace {

// Built on first use rather than at start-up: every program that links the library would pay.
const KeyPath& copilotContainer() {
  static const KeyPath container = {"hooks"};
  return container;
}

JSONValue entry(std::string_view command, int timeout) {
  return JSONValue::object({{"type", JSONValue::string("command")},
                            {"bash", JSONValue::string(std::string(command))},
                            {"timeoutSec", JSONValue::integer(timeout)}});
}

int timeoutFor(const std::string& event, const std::set<std::string>& blocking) {
  return blocking.contains(event) ? HookTarget::blockingTimeout : HookTarget::defaultTimeout;
}

// Whether a document without the system's entries still holds something of someone else's: a
// hook, or a member other than "version".
bool holdsForeign(const JSONValue& rest) {
  const JSONValue::Object* members = rest.objectValue();
  if (members == nullptr) return false;
  for (const JSONMember& member : *members) {
    if (member.key == "version") continue;
    const JSONValue::Object* hooks = member.key == "hooks" ? member.value.objectValue() : nullptr;
    if (hooks == nullptr || !hooks->empty()) return true;
  }
  return false;
}

}  // namespace

JSONValue copilotRoot(const std::vector<std::string>& events, std::string_view command,
                      const std::set<std::string>& blocking) {
  JSONValue hooks = JSONValue::object();
  for (const std::string& event : events) {
    hooks.set(event, JSONValue::array({entry(command, timeoutFor(event, blocking))}));
  }
  return JSONValue::object({{"version", JSONValue::integer(1)}, {"hooks", std::move(hooks)}});
}

Status copilotStatus(const HookTarget& target, const fs::path& hookPath) {
  HookTarget fixed = target;
  fixed.container = copilotContainer();
  fixed.enableFlag = std::nullopt;
  return jsonStatus(fixed, hookPath);
}

void copilotInstall(const HookTarget& target, const fs::path& hookPath) {
  std::optional<Document> document = read(target.fileURL);
  backup(target);
  const std::string line = command(target.source, hookPath);
  JSONValue result = copilotRoot(target.events, line, target.blockingEvents);
  if (document) {
    // Entries of other tools in this file stay; the system's own, under any name, are replaced.
    JSONValue rest = removing(document->value, copilotContainer());
    if (holdsForeign(rest)) {
      const JSONValue* hooks = valueAt(rest, copilotContainer());
      JSONValue merged = hooks != nullptr && hooks->isObject() ? *hooks : JSONValue::object();
      for (const std::string& event : target.events) {
        const JSONValue* existing = merged[event];
        JSONValue list =
            existing != nullptr && existing->isArray() ? *existing : JSONValue::array();
        list.arrayValue()->push_back(entry(line, timeoutFor(event, target.blockingEvents)));
        merged.set(event, std::move(list));
      }
      if (rest["version"] == nullptr) rest.set("version", JSONValue::integer(1));
      rest.set("hooks", std::move(merged));
      result = std::move(rest);
    }
  }
  // A file the user keeps keeps its layout, its final line ending or its lack of one.
  write(result, target.fileURL, !document || document->trailingNewline,
        document ? document->layout : OrderedJSON::Layout());
}

void copilotUninstall(const HookTarget& target) {
  std::optional<Document> document = read(target.fileURL);
  if (!document) return;
  JSONValue result = removing(document->value, copilotContainer());
  if (result == document->value) return;
  backup(target);
  if (!holdsForeign(result)) {
    deleteFile(target.fileURL);
    return;
  }
  write(result, target.fileURL, document->trailingNewline, document->layout);
}

}  // namespace tobrisk::HookInstaller
