#include "session/SessionRecord.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tobrisk {

namespace {

struct SourceTraits {
  std::string_view rawValue;
  std::string_view displayName;
  bool supportsApprovals, supportsQuestions, asksOnPreToolUse;
};

// Indexed by the enumeration's value; same order as the enumeration.
constexpr SourceTraits sourceTraits[] = {
    {"claude", "Claude Code", true, true, false},
    {"codex", "Codex", true, false, false},
    {"grok", "Grok Build", false, true, true},
    {"commandcode", "Command Code", false, false, false},
    {"devin", "Devin", true, false, false},
    {"qwen", "Qwen Code", true, false, false},
    {"copilot", "GitHub Copilot", true, false, false},
    {"pi", "pi", false, false, false},
    {"kimi", "Kimi Code", false, false, false},
    {"build", "Build & Test", false, false, false},
    {"service", "Local Services", false, false, false},
    {"git", "Git & CI", false, false, false},
    {"update", "Updates", false, false, false},
};
static_assert(std::size(sourceTraits) == allSources.size());

const SourceTraits& traits(Source source) { return sourceTraits[static_cast<std::size_t>(source)]; }

constexpr std::string_view stateNames[] = {"idle",   "working", "awaiting", "compacting",
                                           "failed", "done",    "ended"};
static_assert(std::size(stateNames) == allSessionStates.size());

[[noreturn]] void invalid(std::string_view why) {
  throw Error("The session record is invalid: " + std::string(why) + ".");
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The reading rules, one helper per JSON type. `required` turns a missing or null key into an
// error; otherwise it reads as absent.
class Reader {
 public:
  explicit Reader(const JSONValue& object) : object_(object) {}

  const JSONValue* member(std::string_view key, bool required) const {
    const JSONValue* value = object_[key];
    if (value == nullptr || value->isNull()) {
      if (required) invalid(quoted(key) + " is missing");
      return nullptr;
    }
    return value;
  }

  std::optional<std::string> text(std::string_view key, bool required = false) const {
    const JSONValue* value = member(key, required);
    if (value == nullptr) return std::nullopt;
    const std::string* s = value->stringPointer();
    if (s == nullptr) invalid(quoted(key) + " is not a string");
    return *s;
  }

  std::optional<double> time(std::string_view key, bool required = false) const {
    const JSONValue* value = member(key, required);
    if (value == nullptr) return std::nullopt;
    if (!value->isNumber()) invalid(quoted(key) + " is not a number");
    std::optional<double> d = value->doubleValue();
    if (!d) invalid(quoted(key) + " is out of range");
    return d;
  }

  std::optional<std::int64_t> integer(std::string_view key, std::int64_t min, std::int64_t max,
                                      bool required = false) const {
    const JSONValue* value = member(key, required);
    if (value == nullptr) return std::nullopt;
    if (!value->isNumber()) invalid(quoted(key) + " is not a number");
    std::optional<std::int64_t> i = value->integerValue(min, max);
    if (!i) invalid(quoted(key) + " is not a whole number in range");
    return i;
  }

  std::optional<std::int32_t> integer32(std::string_view key) const {
    std::optional<std::int64_t> i = integer(key, INT32_MIN, INT32_MAX);
    if (!i) return std::nullopt;
    return static_cast<std::int32_t>(*i);
  }

  bool flag(std::string_view key) const {
    std::optional<bool> b = member(key, true)->boolValue();
    if (!b) invalid(quoted(key) + " is not a boolean");
    return *b;
  }

 private:
  const JSONValue& object_;
};

// Members are appended in sorted key order already, so compact's sort has nothing to move.
void put(JSONValue::Object& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) out.push_back({std::string(key), JSONValue::string(*value)});
}

void putTime(JSONValue::Object& out, std::string_view key, std::optional<double> value) {
  if (!value) return;
  // A null would make the document unreadable; refuse to write it instead.
  if (!std::isfinite(*value)) throw Error("The session record has a time that is not a number.");
  out.push_back({std::string(key), JSONValue::real(*value)});
}

template <typename Int>
void putInteger(JSONValue::Object& out, std::string_view key, std::optional<Int> value) {
  if (value) out.push_back({std::string(key), JSONValue::integer(*value)});
}

}  // namespace

std::string_view rawValue(Source source) { return traits(source).rawValue; }

std::optional<Source> sourceFromRawValue(std::string_view text) {
  for (Source source : allSources)
    if (traits(source).rawValue == text) return source;
  return std::nullopt;
}

std::string_view displayName(Source source) { return traits(source).displayName; }
bool isAgent(Source source) { return static_cast<std::size_t>(source) < allAgents.size(); }
bool supportsApprovals(Source source) { return traits(source).supportsApprovals; }
bool supportsQuestions(Source source) { return traits(source).supportsQuestions; }
bool asksOnPreToolUse(Source source) { return traits(source).asksOnPreToolUse; }

std::string_view rawValue(SessionState state) {
  return stateNames[static_cast<std::size_t>(state)];
}

std::optional<SessionState> sessionStateFromRawValue(std::string_view text) {
  for (SessionState state : allSessionStates)
    if (rawValue(state) == text) return state;
  return std::nullopt;
}

HostInfo HostInfo::fromEnvironment(const std::map<std::string, std::string>& env,
                                   std::optional<std::string> tty) {
  auto value = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  HostInfo host;
  host.termProgram = value("TERM_PROGRAM");
  host.termSessionID = value("TERM_SESSION_ID");
  host.itermSessionID = value("ITERM_SESSION_ID");
  host.tmux = env.count("TMUX") != 0;
  host.tty = std::move(tty);
  host.bundleID = value("__CFBundleIdentifier");
  return host;
}

SessionRecord::SessionRecord(Source kind, std::string id, std::string directory, double now)
    : source(kind),
      sessionID(std::move(id)),
      cwd(std::move(directory)),
      stateSince(now),
      updatedAt(now) {}

std::string SessionRecord::key() const {
  std::string k(rawValue(source));
  k += '-';
  k += sessionID;
  return k;
}

std::string SessionRecord::projectName() const {
  std::string_view path = cwd;
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return cwd;  // empty, or only slashes
  std::string_view trimmed = path.substr(0, end + 1);
  std::size_t slash = trimmed.rfind('/');
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

JSONValue hostToJSON(const HostInfo& host) {
  JSONValue::Object members;
  members.reserve(6);
  put(members, "bundleID", host.bundleID);
  put(members, "itermSessionID", host.itermSessionID);
  put(members, "termProgram", host.termProgram);
  put(members, "termSessionID", host.termSessionID);
  members.push_back({"tmux", JSONValue::boolean(host.tmux)});
  put(members, "tty", host.tty);
  return JSONValue::object(std::move(members));
}

HostInfo hostFromJSON(const JSONValue& value) {
  if (!value.isObject()) invalid("\"host\" is not an object");
  Reader read(value);
  HostInfo host;
  host.termProgram = read.text("termProgram");
  host.termSessionID = read.text("termSessionID");
  host.itermSessionID = read.text("itermSessionID");
  host.tmux = read.flag("tmux");
  host.tty = read.text("tty");
  host.bundleID = read.text("bundleID");
  return host;
}

JSONValue recordToJSON(const SessionRecord& r) {
  JSONValue::Object m;
  m.reserve(23);
  put(m, "composeProject", r.composeProject);
  put(m, "container", r.container);
  m.push_back({"cwd", JSONValue::string(r.cwd)});
  put(m, "detail", r.detail);
  putInteger(m, "exitCode", r.exitCode);
  m.push_back({"host", hostToJSON(r.host)});
  put(m, "lastEvent", r.lastEvent);
  put(m, "logPath", r.logPath);
  put(m, "openURL", r.openURL);
  putInteger(m, "pid", r.pid);
  putTime(m, "pidStartTime", r.pidStartTime);
  putInteger(m, "port", r.port);
  m.push_back({"schemaVersion", JSONValue::integer(r.schemaVersion)});
  m.push_back({"sessionID", JSONValue::string(r.sessionID)});
  m.push_back({"source", JSONValue::string(std::string(rawValue(r.source)))});
  m.push_back({"state", JSONValue::string(std::string(rawValue(r.state)))});
  putTime(m, "stateSince", r.stateSince);
  put(m, "summary", r.summary);
  put(m, "title", r.title);
  put(m, "tool", r.tool);
  putTime(m, "turnStartedAt", r.turnStartedAt);
  putTime(m, "updatedAt", r.updatedAt);
  put(m, "webURL", r.webURL);
  return JSONValue::object(std::move(m));
}

std::string encodeRecord(const SessionRecord& record) {
  return OrderedJSON::compact(recordToJSON(record), /*sortKeys=*/true, /*escapeSlash=*/true);
}

SessionRecord recordFromJSON(const JSONValue& document) {
  if (!document.isObject()) invalid("the document is not an object");
  Reader read(document);
  SessionRecord r;
  r.schemaVersion = *read.integer("schemaVersion", INT64_MIN, INT64_MAX, true);
  std::optional<Source> source = sourceFromRawValue(*read.text("source", true));
  if (!source) invalid("\"source\" is not a known source");
  r.source = *source;
  r.sessionID = *read.text("sessionID", true);
  r.cwd = *read.text("cwd", true);
  std::optional<SessionState> state = sessionStateFromRawValue(*read.text("state", true));
  if (!state) invalid("\"state\" is not a known state");
  r.state = *state;
  r.tool = read.text("tool");
  r.summary = read.text("summary");
  r.title = read.text("title");
  r.turnStartedAt = read.time("turnStartedAt");
  r.stateSince = *read.time("stateSince", true);
  r.updatedAt = *read.time("updatedAt", true);
  r.lastEvent = read.text("lastEvent");
  r.host = hostFromJSON(*read.member("host", true));
  r.pid = read.integer32("pid");
  r.pidStartTime = read.time("pidStartTime");
  r.detail = read.text("detail");
  r.logPath = read.text("logPath");
  r.openURL = read.text("openURL");
  r.exitCode = read.integer32("exitCode");
  r.container = read.text("container");
  r.composeProject = read.text("composeProject");
  r.port = read.integer("port", INT64_MIN, INT64_MAX);
  r.webURL = read.text("webURL");
  return r;
}

SessionRecord decodeRecord(std::string_view document) {
  return recordFromJSON(OrderedJSON::parse(document));
}

}  // namespace tobrisk
