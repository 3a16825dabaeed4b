#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OrderedJSON.h"
#include "session/Question.h"

namespace tobrisk {

// One agent hook event in its normalised form: the agents disagree on key naming (snake_case,
// camelCase), on where the tool's arguments live and on event-name letter case.
struct HookEvent {
  std::string name;       // canonical ("PreToolUse")
  std::string sessionID;  // never empty
  std::string cwd;        // empty when the event carries none
  std::optional<std::string> toolName;
  JSONValue toolInput = JSONValue::object();  // always an object
  std::optional<std::string> notificationType;
  std::optional<std::string> message;
  std::optional<std::string> error;
  std::optional<std::string> lastAssistantMessage;
  std::optional<std::string> prompt;
  std::optional<std::string> source;  // the agent's own "source" value, not the record's Source
  // Compact JSON text of a non-empty array, object keys sorted.
  std::optional<std::string> permissionSuggestions;

  // The questions of a question tool, and their raw list as compact sorted-key JSON text.
  struct Questions {
    std::vector<Question> questions;
    std::string json;
  };
  // Longest raw question list passed on, in bytes.
  static constexpr std::size_t maxQuestionsJSONBytes = 32767;

  // The event from the raw bytes of standard input, or nothing when they are not a JSON object,
  // or lack an event name or a non-empty session id. Ill-formed UTF-8 is repaired first.
  static std::optional<HookEvent> parse(std::string_view json);
  // Copilot's lower-camel-case names to the canonical ones; any other name unchanged.
  static std::string canonicalName(std::string_view name);
  // The tool's arguments from the first of tool_input, toolInput, toolArgs, tool_args that holds
  // an object or the JSON text of one; else an empty object.
  static JSONValue toolInputFrom(const JSONValue& event);

  // toolName is "AskUserQuestion" or "ask_user_question".
  bool isQuestionTool() const;
  // Nothing unless a question tool asks 1 to 4 valid questions whose JSON stays within
  // maxQuestionsJSONBytes.
  std::optional<Questions> questions() const;
  // One redacted line describing the tool call (its command, path, pattern, url, ...), or nothing.
  std::optional<std::string> toolSummary() const;

  bool operator==(const HookEvent&) const = default;
};

// The short word the island shows for an agent's tool name.
namespace ToolWord {
// "Edit", "Bash", "MCP", ...; an unknown name gives its own first 10 characters; nothing for an
// absent or empty name. (The name `short` is taken by the language.)
std::optional<std::string> shortWord(std::optional<std::string_view> toolName);
}  // namespace ToolWord

}  // namespace tobrisk
