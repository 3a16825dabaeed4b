#include "session/EventReducer.h"

#include <string_view>

#include "session/Redactor.h"
#include "session/TaskTitle.h"

namespace tobrisk::EventReducer {
namespace {

void enter(SessionRecord& record, SessionState state, double now) {
  if (record.state == state) return;
  record.state = state;
  record.stateSince = now;
}

bool isAfterToolOrCompaction(std::string_view name) {
  return name == "PostToolUse" || name == "PostToolUseFailure" || name == "PostToolBatch" ||
         name == "PostCompact" || name == "PostCompaction" || name == "SubagentStart";
}

}  // namespace

bool apply(const HookEvent& event, SessionRecord& record, double now) {
  if (!event.cwd.empty()) record.cwd = event.cwd;
  record.lastEvent = event.name;
  record.updatedAt = now;
  const std::string_view name = event.name;
  const std::string_view folder = record.cwd;

  if (name == "SessionStart") {
    if (record.state == SessionState::failed || record.state == SessionState::ended) {
      enter(record, SessionState::idle, now);
    }
    if (event.source == "clear") record.title.reset();
    return true;
  }
  if (name == "UserPromptSubmit") {
    // Some agents send a prompt event without a prompt inside a running turn (after a tool
    // result, or a second one at the turn's start): that is the same turn, not a new one.
    if (record.state == SessionState::working && (!event.prompt || event.prompt->empty())) {
      return true;
    }
    if (std::optional<std::string> title = TaskTitle::make(event.prompt, event.source, folder)) {
      record.title = std::move(title);
    }
    record.turnStartedAt = now;
    record.tool.reset();
    record.summary.reset();
    enter(record, SessionState::working, now);
    return true;
  }
  if (name == "PreToolUse") {
    // A turn that began without a prompt event starts at its first tool use.
    if (!record.turnStartedAt || record.state == SessionState::idle ||
        record.state == SessionState::done) {
      record.turnStartedAt = now;
    }
    record.tool = event.toolName;
    record.summary = event.toolSummary();
    enter(record, event.isQuestionTool() ? SessionState::awaiting : SessionState::working, now);
    return true;
  }
  if (name == "PermissionRequest") {
    if (event.toolName) record.tool = event.toolName;
    if (std::optional<std::string> summary = event.toolSummary())
      record.summary = std::move(summary);
    enter(record, SessionState::awaiting, now);
    return true;
  }
  if (isAfterToolOrCompaction(name)) {
    if (record.state == SessionState::awaiting || record.state == SessionState::compacting) {
      enter(record, SessionState::working, now);
    }
    return true;
  }
  if (name == "Notification") {
    if (event.notificationType != "permission_prompt" &&
        event.notificationType != "elicitation_dialog") {
      return false;
    }
    if (record.state == SessionState::awaiting) return true;
    if (event.message) record.summary = Redactor::redact(*event.message, folder);
    enter(record, SessionState::awaiting, now);
    return true;
  }
  if (name == "PreCompact") {
    enter(record, SessionState::compacting, now);
    return true;
  }
  if (name == "Stop") {
    record.tool.reset();
    enter(record, SessionState::done, now);
    return true;
  }
  if (name == "StopFailure") {
    record.tool.reset();
    const std::string& reason = event.lastAssistantMessage ? *event.lastAssistantMessage
                                : event.error              ? *event.error
                                                           : std::string("Turn failed");
    record.summary = Redactor::redact(reason, folder);
    enter(record, SessionState::failed, now);
    return true;
  }
  if (name == "Interrupt") {
    record.tool.reset();
    enter(record, SessionState::idle, now);
    return true;
  }
  if (name == "SessionEnd") {
    enter(record, SessionState::ended, now);
    return true;
  }
  return false;
}

}  // namespace tobrisk::EventReducer
