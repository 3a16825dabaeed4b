#include "installers/HookTarget.h"

#include "session/TobriskPaths.h"

namespace tobrisk {

namespace {

std::vector<std::string> claudeEvents() {
  return {"SessionStart", "SessionEnd",         "UserPromptSubmit",  "PreToolUse",
          "PostToolUse",  "PostToolUseFailure", "PermissionRequest", "Notification",
          "Stop",         "StopFailure",        "PreCompact",        "PostCompact"};
}

}  // namespace

HookTarget::HookTarget(Source agent, std::filesystem::path file, std::vector<std::string> names,
                       bool owns, Kind format, std::vector<std::string> containerPath,
                       std::optional<std::vector<std::string>> flag, std::set<std::string> blocking,
                       std::set<std::string> clamped)
    : source(agent),
      fileURL(std::move(file)),
      events(std::move(names)),
      ownsFile(owns),
      kind(format),
      container(std::move(containerPath)),
      enableFlag(std::move(flag)),
      blockingEvents(std::move(blocking)),
      clampedEvents(std::move(clamped)) {}

int HookTarget::timeout(std::string_view event) const {
  std::string name(event);
  if (blockingEvents.contains(name)) return blockingTimeout;
  if (clampedEvents.contains(name)) return clampedTimeout;
  return defaultTimeout;
}

HookTarget HookTarget::claude() {
  return {
      Source::claude, TobriskPaths::claudeSettings(), claudeEvents(), false, Kind::json, {"hooks"},
      std::nullopt,   {"PermissionRequest"}};
}

HookTarget HookTarget::codex() {
  return {Source::codex,
          TobriskPaths::codexHooks(),
          {"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PermissionRequest",
           "PostToolUse", "PreCompact", "PostCompact", "Stop", "Interrupt"},
          false,
          Kind::json,
          {"hooks"},
          std::nullopt,
          {"PermissionRequest"},
          {"SessionEnd", "Interrupt"}};
}

HookTarget HookTarget::grok() {
  return {
      Source::grok,
      TobriskPaths::grokHooks(),
      {"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse",
       "PostToolUseFailure", "Notification", "PreCompact", "PostCompact", "Stop", "StopFailure"},
      true,
      Kind::json,
      {"hooks"},
      std::nullopt,
      {"PreToolUse"}};
}

HookTarget HookTarget::commandCode() {
  return {Source::commandcode,
          TobriskPaths::commandCodeSettings(),
          {"SessionStart", "PreToolUse", "PostToolUse", "Stop"}};
}

HookTarget HookTarget::devin() {
  return {Source::devin,
          TobriskPaths::devinConfig(),
          {"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PermissionRequest",
           "PostToolUse", "PostCompaction", "Stop"},
          false,
          Kind::json,
          {"hooks"},
          std::nullopt,
          {"PermissionRequest"}};
}

HookTarget HookTarget::qwen() {
  return {Source::qwen, TobriskPaths::qwenSettings(), claudeEvents(), false, Kind::json, {"hooks"},
          std::nullopt, {"PermissionRequest"}};
}

// Copilot also accepts the PascalCase event names, and only under those do its payloads carry
// the event's name; under its own lower-camel-case names the relay could not tell the events apart.
HookTarget HookTarget::copilot() {
  return {Source::copilot,
          TobriskPaths::copilotHooks(),
          {"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse",
           "PermissionRequest", "Notification", "Stop"},
          true,
          Kind::copilot,
          {"hooks"},
          std::nullopt,
          {"PermissionRequest"}};
}

HookTarget HookTarget::pi() {
  return {Source::pi,
          TobriskPaths::piExtension(),
          {"session_start", "agent_start", "tool_call", "agent_end", "session_shutdown"},
          true,
          Kind::piExtension};
}

HookTarget HookTarget::kimi() {
  return {
      Source::kimi,
      TobriskPaths::kimiConfig(),
      {"SessionStart", "SessionEnd", "UserPromptSubmit", "PreToolUse", "PostToolUse",
       "PostToolUseFailure", "Notification", "Stop", "StopFailure", "PreCompact", "PostCompact"},
      false,
      Kind::kimiTOML};
}

HookTarget HookTarget::target(Source source) {
  switch (source) {
    case Source::codex:
      return codex();
    case Source::grok:
      return grok();
    case Source::commandcode:
      return commandCode();
    case Source::devin:
      return devin();
    case Source::qwen:
      return qwen();
    case Source::copilot:
      return copilot();
    case Source::pi:
      return pi();
    case Source::kimi:
      return kimi();
    default:
      return claude();
  }
}

}  // namespace tobrisk
