#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/OrderedJSON.h"

namespace tobrisk {

// What kind of item a record is: the nine coding agents first (in this order), then the activity
// kinds. Stored and exchanged by rawValue.
enum class Source {
  claude,
  codex,
  grok,
  commandcode,
  devin,
  qwen,
  copilot,
  pi,
  kimi,
  build,
  service,
  git,
  update,
};

inline constexpr std::array<Source, 13> allSources = {
    Source::claude,  Source::codex,   Source::grok,  Source::commandcode, Source::devin,
    Source::qwen,    Source::copilot, Source::pi,    Source::kimi,        Source::build,
    Source::service, Source::git,     Source::update};

// The coding agents whose hooks the system installs, in the order they are listed and repaired.
inline constexpr std::array<Source, 9> allAgents = {
    Source::claude, Source::codex,   Source::grok, Source::commandcode, Source::devin,
    Source::qwen,   Source::copilot, Source::pi,   Source::kimi};

// The stored name ("claude", "commandcode", ...).
std::string_view rawValue(Source source);
// Exact, case-sensitive match of a stored name; nothing for any other text.
std::optional<Source> sourceFromRawValue(std::string_view text);
// The name shown to the user ("Claude Code", "Build & Test", ...).
std::string_view displayName(Source source);
bool isAgent(Source source);
// The island may answer this agent's permission requests (claude, codex, devin, qwen, copilot).
bool supportsApprovals(Source source);
// The island may answer this agent's questions (claude, grok).
bool supportsQuestions(Source source);
// The agent's question tool arrives as its PreToolUse event (grok alone).
bool asksOnPreToolUse(Source source);

enum class SessionState { idle, working, awaiting, compacting, failed, done, ended };

inline constexpr std::array<SessionState, 7> allSessionStates = {
    SessionState::idle,   SessionState::working, SessionState::awaiting, SessionState::compacting,
    SessionState::failed, SessionState::done,    SessionState::ended};

std::string_view rawValue(SessionState state);
std::optional<SessionState> sessionStateFromRawValue(std::string_view text);

// The terminal a session runs in, so the app can bring it to the front.
struct HostInfo {
  std::optional<std::string> termProgram;     // TERM_PROGRAM
  std::optional<std::string> termSessionID;   // TERM_SESSION_ID
  std::optional<std::string> itermSessionID;  // ITERM_SESSION_ID
  bool tmux = false;                          // TMUX present, whatever its value
  std::optional<std::string> tty;             // "/dev/..." of the session's terminal
  std::optional<std::string> bundleID;        // __CFBundleIdentifier

  // Values are taken as they stand (an empty variable gives an empty text); never fails.
  static HostInfo fromEnvironment(const std::map<std::string, std::string>& env,
                                  std::optional<std::string> tty);

  bool operator==(const HostInfo&) const = default;
};

// One agent session or activity item. Times are seconds since 1970 (UTC). Fields are in document
// order.
struct SessionRecord {
  static constexpr std::int64_t currentSchema = 1;

  std::int64_t schemaVersion = currentSchema;
  Source source = Source::claude;
  std::string sessionID;
  std::string cwd;
  SessionState state = SessionState::idle;
  std::optional<std::string> tool;
  std::optional<std::string> summary;
  std::optional<std::string> title;
  std::optional<double> turnStartedAt;
  double stateSince = 0;
  double updatedAt = 0;
  std::optional<std::string> lastEvent;
  HostInfo host;
  std::optional<std::int32_t> pid;
  std::optional<double> pidStartTime;
  std::optional<std::string> detail;
  std::optional<std::string> logPath;
  std::optional<std::string> openURL;
  std::optional<std::int32_t> exitCode;
  std::optional<std::string> container;
  std::optional<std::string> composeProject;
  std::optional<std::int64_t> port;
  std::optional<std::string> webURL;

  SessionRecord() = default;
  // A new record: idle, stateSince = updatedAt = now, empty host, every optional field absent.
  SessionRecord(Source source, std::string sessionID, std::string cwd, double now);

  // "{source}-{sessionID}", unescaped: the first hyphen ends the source's name.
  std::string key() const;
  // Last component of cwd, trailing slashes set aside; "/" for the root, "" for an empty cwd.
  std::string projectName() const;

  bool operator==(const SessionRecord&) const = default;
};

// The record document: compact JSON, keys sorted at every level, absent fields left out, "/"
// written as "\/", times in the shortest form that reads back to the same double.
JSONValue recordToJSON(const SessionRecord& record);
std::string encodeRecord(const SessionRecord& record);

// Reading rules of the document. Throws tobrisk::Error saying what is wrong when the value is not
// a valid record (missing or null required key, wrong JSON type, unknown source or state, integer
// not whole or out of the field's range, host without tmux). Unknown keys are ignored. Any
// schemaVersion is accepted here; the store rejects other versions.
SessionRecord recordFromJSON(const JSONValue& document);
// The same from text; a JSON syntax error is thrown as JSONParseError (also a tobrisk::Error).
SessionRecord decodeRecord(std::string_view document);

// The host object alone, by the same rules (for messages that carry a terminal identity).
JSONValue hostToJSON(const HostInfo& host);
HostInfo hostFromJSON(const JSONValue& value);

}  // namespace tobrisk
