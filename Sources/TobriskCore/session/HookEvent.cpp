#include "session/HookEvent.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "session/Redactor.h"
#include "foundation/Text.h"

namespace tobrisk {
namespace {

// The value of the first of `keys` that the object has at all (whatever its type): a later key is
// a fall-back for a missing key, not for a mistyped one.
const JSONValue* firstPresent(const JSONValue& object,
                              std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const JSONValue* value = object[key]) return value;
  }
  return nullptr;
}

std::optional<std::string> stringOf(const JSONValue* value) {
  if (value == nullptr || !value->isString()) return std::nullopt;
  return *value->stringPointer();
}

std::optional<std::string> compactSorted(const JSONValue& value) {
  try {
    return OrderedJSON::compact(value, /*sortKeys=*/true);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string HookEvent::canonicalName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table = {{
      {"sessionStart", "SessionStart"},
      {"sessionEnd", "SessionEnd"},
      {"userPromptSubmitted", "UserPromptSubmit"},
      {"preToolUse", "PreToolUse"},
      {"postToolUse", "PostToolUse"},
      {"postToolUseFailure", "PostToolUseFailure"},
      {"permissionRequest", "PermissionRequest"},
      {"notification", "Notification"},
      {"agentStop", "Stop"},
      {"subagentStart", "SubagentStart"},
      {"subagentStop", "SubagentStop"},
      {"preCompact", "PreCompact"},
  }};
  for (const auto& [from, to] : table) {
    if (name == from) return std::string(to);
  }
  return std::string(name);
}

JSONValue HookEvent::toolInputFrom(const JSONValue& event) {
  for (std::string_view key : {"tool_input", "toolInput", "toolArgs", "tool_args"}) {
    const JSONValue* value = event[key];
    if (value == nullptr) continue;
    if (value->isObject()) return *value;
    if (const std::string* text = value->stringPointer()) {
      try {
        JSONValue decoded = OrderedJSON::parse(*text);
        if (decoded.isObject()) return decoded;
      } catch (...) {
        // Not JSON: try the next key.
      }
    }
  }
  return JSONValue::object();
}

std::optional<HookEvent> HookEvent::parse(std::string_view json) {
  if (json.empty()) return std::nullopt;
  std::string repaired;
  if (!Text::isValidUTF8(json)) {
    repaired = Text::repairUTF8(json);
    json = repaired;
  }
  JSONValue root;
  try {
    root = OrderedJSON::parse(json);
  } catch (...) {
    return std::nullopt;
  }
  if (!root.isObject()) return std::nullopt;

  HookEvent event;
  // Copilot CLI names some events (permissionRequest) only under "hookName".
  std::optional<std::string> name =
      stringOf(firstPresent(root, {"hook_event_name", "hookEventName", "hookName"}));
  if (!name) return std::nullopt;
  event.name = canonicalName(*name);
  std::optional<std::string> sessionID = stringOf(firstPresent(root, {"session_id", "sessionId"}));
  if (!sessionID || sessionID->empty()) return std::nullopt;
  event.sessionID = std::move(*sessionID);

  if (std::optional<std::string> cwd = stringOf(root["cwd"])) {
    event.cwd = std::move(*cwd);
  } else if (std::optional<std::string> workspaceRoot = stringOf(root["workspaceRoot"])) {
    event.cwd = std::move(*workspaceRoot);
  }
  event.toolName = stringOf(firstPresent(root, {"tool_name", "toolName"}));
  event.toolInput = toolInputFrom(root);
  event.notificationType = stringOf(root["notification_type"]);
  event.message = stringOf(root["message"]);
  event.error = stringOf(root["error"]);
  event.lastAssistantMessage = stringOf(root["last_assistant_message"]);
  event.prompt = stringOf(firstPresent(root, {"submitted_prompt", "prompt"}));
  event.source = stringOf(root["source"]);
  if (const JSONValue* suggestions = root["permission_suggestions"];
      suggestions != nullptr && suggestions->isArray() && !suggestions->arrayValue()->empty()) {
    event.permissionSuggestions = compactSorted(*suggestions);
  }
  return event;
}

bool HookEvent::isQuestionTool() const {
  return toolName == "AskUserQuestion" || toolName == "ask_user_question";
}

std::optional<HookEvent::Questions> HookEvent::questions() const {
  if (!isQuestionTool()) return std::nullopt;
  const JSONValue* raw = toolInput["questions"];
  if (raw == nullptr) return std::nullopt;
  std::optional<std::vector<Question>> parsed = Question::parse(raw);
  if (!parsed) return std::nullopt;
  std::optional<std::string> text = compactSorted(*raw);
  if (!text || !Text::isValidUTF8(*text) || text->size() > maxQuestionsJSONBytes) {
    return std::nullopt;
  }
  return Questions{std::move(*parsed), std::move(*text)};
}

std::optional<std::string> HookEvent::toolSummary() const {
  static constexpr std::array<std::string_view, 10> keys = {
      "command", "file_path", "absolute_path", "path",        "notebook_path",
      "pattern", "url",       "query",         "description", "prompt"};
  for (std::string_view key : keys) {
    const JSONValue* value = toolInput[key];
    if (value == nullptr) continue;
    if (const std::string* text = value->stringPointer()) {
      if (text->find_first_not_of(" \t") != std::string::npos) return Redactor::redact(*text, cwd);
      continue;
    }
    const JSONValue::Array* parts = value->arrayValue();
    if (parts == nullptr || parts->empty()) continue;
    std::string joined;
    bool allText = true;
    for (const JSONValue& part : *parts) {
      const std::string* piece = part.stringPointer();
      if (piece == nullptr) {
        allText = false;
        break;
      }
      if (&part != &parts->front()) joined += ' ';
      joined += *piece;
    }
    if (allText) return Redactor::redact(joined, cwd);
  }
  return std::nullopt;
}

namespace ToolWord {

std::optional<std::string> shortWord(std::optional<std::string_view> toolName) {
  if (!toolName || toolName->empty()) return std::nullopt;
  if (toolName->starts_with("mcp__")) return "MCP";
  // clang-format off
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"edit", "Edit"}, {"multiedit", "Edit"}, {"notebookedit", "Edit"}, {"notebook_edit", "Edit"},
      {"apply_patch", "Edit"}, {"applypatch", "Edit"}, {"edit_file", "Edit"},
      {"strreplacefile", "Edit"}, {"search_replace", "Edit"}, {"replace", "Edit"},
      {"write", "Write"}, {"write_file", "Write"}, {"writefile", "Write"}, {"create", "Write"},
      {"read", "Read"}, {"read_file", "Read"}, {"readfile", "Read"}, {"view", "Read"},
      {"notebook_read", "Read"},
      {"bash", "Bash"}, {"bashoutput", "Bash"}, {"shell", "Bash"}, {"exec", "Bash"},
      {"exec_command", "Bash"}, {"local_shell", "Bash"}, {"shell_command", "Bash"},
      {"run_shell_command", "Bash"}, {"run_terminal_command", "Bash"}, {"powershell", "Bash"},
      {"get_output", "Bash"},
      {"grep", "Search"}, {"glob", "Search"}, {"ls", "Search"}, {"find", "Search"},
      {"list_directory", "Search"}, {"list_dir", "Search"}, {"grep_search", "Search"},
      {"readmediafile", "Search"},
      {"webfetch", "Web"}, {"web_fetch", "Web"}, {"websearch", "Web"}, {"web_search", "Web"},
      {"fetchurl", "Web"}, {"searchweb", "Web"},
      {"task", "Agent"}, {"agent", "Agent"}, {"run_subagent", "Agent"}, {"spawn_agent", "Agent"},
      {"spawn_subagent", "Agent"}, {"subagent", "Agent"},
      {"todowrite", "Plan"}, {"todo_write", "Plan"}, {"settodolist", "Plan"},
  };
  // clang-format on
  const std::string lower = Text::lowercased(*toolName);
  for (const auto& [name, word] : table) {
    if (lower == name) return std::string(word);
  }
  const std::string repaired =
      Text::isValidUTF8(*toolName) ? std::string(*toolName) : Text::repairUTF8(*toolName);
  return std::string(Text::prefixGraphemes(repaired, 10));
}

}  // namespace ToolWord

}  // namespace tobrisk
