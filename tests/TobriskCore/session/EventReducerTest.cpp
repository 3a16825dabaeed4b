#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "session/EventReducer.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

constexpr double before = 1000;
constexpr double now = 2000;

SessionRecord recordIn(SessionState state) {
  SessionRecord record(Source::claude, "s", "/work/app", before);
  record.state = state;
  record.tool = "Read";
  record.summary = "old summary";
  record.title = "Old title";
  record.turnStartedAt = 900;
  return record;
}

HookEvent event(std::string name) {
  HookEvent e;
  e.name = std::move(name);
  e.sessionID = "s";
  return e;
}

HookEvent toolEvent(std::string name, std::string tool, std::string_view input) {
  HookEvent e = event(std::move(name));
  e.cwd = "/work/app";
  e.toolName = std::move(tool);
  e.toolInput = OrderedJSON::parse(input);
  return e;
}

HookEvent notification(std::optional<std::string> type, std::optional<std::string> message = {}) {
  HookEvent e = event("Notification");
  e.notificationType = std::move(type);
  e.message = std::move(message);
  return e;
}

constexpr SessionState idle = SessionState::idle, working = SessionState::working,
                       awaiting = SessionState::awaiting, compacting = SessionState::compacting,
                       failed = SessionState::failed, done = SessionState::done,
                       ended = SessionState::ended;

// Every event of the table from the states where it matters: the state it leaves and whether the
// record is kept. stateSince must move exactly when the state changes.
TEST(EventReducer, StateTable) {
  struct Case {
    std::string_view name;
    SessionState from;
    HookEvent event;
    SessionState to;
    bool kept;
  };
  const HookEvent bash = toolEvent("PreToolUse", "Bash", R"({"command":"ls"})");
  const HookEvent question = toolEvent("PreToolUse", "AskUserQuestion", R"({"questions":[]})");
  const Case cases[] = {
      {"start from failed", failed, event("SessionStart"), idle, true},
      {"start from ended", ended, event("SessionStart"), idle, true},
      {"start from done", done, event("SessionStart"), done, true},
      {"start from working", working, event("SessionStart"), working, true},
      {"prompt from ended", ended, event("UserPromptSubmit"), working, true},
      {"prompt from awaiting", awaiting, event("UserPromptSubmit"), working, true},
      {"tool from failed", failed, bash, working, true},
      {"tool from working", working, bash, working, true},
      {"question tool", working, question, awaiting, true},
      {"permission", working, event("PermissionRequest"), awaiting, true},
      {"permission again", awaiting, event("PermissionRequest"), awaiting, true},
      {"post tool from awaiting", awaiting, event("PostToolUse"), working, true},
      {"post tool failure from awaiting", awaiting, event("PostToolUseFailure"), working, true},
      {"post batch from compacting", compacting, event("PostToolBatch"), working, true},
      {"post compact from compacting", compacting, event("PostCompact"), working, true},
      {"post compaction from compacting", compacting, event("PostCompaction"), working, true},
      {"subagent start from awaiting", awaiting, event("SubagentStart"), working, true},
      {"post tool from working", working, event("PostToolUse"), working, true},
      {"post tool from idle", idle, event("PostToolUse"), idle, true},
      {"post tool from done", done, event("PostToolUse"), done, true},
      {"post compact from failed", failed, event("PostCompact"), failed, true},
      {"permission notification", working, notification("permission_prompt"), awaiting, true},
      {"elicitation notification", done, notification("elicitation_dialog"), awaiting, true},
      {"idle notification", working, notification("idle_prompt"), working, false},
      {"untyped notification", working, notification(std::nullopt), working, false},
      {"compact", working, event("PreCompact"), compacting, true},
      {"stop", working, event("Stop"), done, true},
      {"stop again", done, event("Stop"), done, true},
      {"stop failure", working, event("StopFailure"), failed, true},
      {"interrupt", awaiting, event("Interrupt"), idle, true},
      {"end", working, event("SessionEnd"), ended, true},
      {"subagent stop", working, event("SubagentStop"), working, false},
      {"permission denied", awaiting, event("PermissionDenied"), awaiting, false},
      {"names are exact", working, event("stop"), working, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRecord record = recordIn(c.from);
    EXPECT_EQ(EventReducer::apply(c.event, record, now), c.kept);
    EXPECT_EQ(record.state, c.to);
    EXPECT_EQ(record.stateSince, c.from == c.to ? before : now);
    EXPECT_EQ(record.updatedAt, now);
    EXPECT_EQ(record.lastEvent, c.event.name);
  }
}

TEST(EventReducer, RepeatedStopKeepsStateSinceAndClearsToolAgain) {
  SessionRecord record = recordIn(done);
  record.tool = "Bash";
  ASSERT_TRUE(EventReducer::apply(event("Stop"), record, now));
  EXPECT_EQ(record.state, done);
  EXPECT_EQ(record.stateSince, before);
  EXPECT_EQ(record.tool, std::nullopt);
  EXPECT_EQ(record.summary, "old summary");
  EXPECT_EQ(record.lastEvent, "Stop");
}

TEST(EventReducer, SessionStartClearsTitleOnlyOnClear) {
  for (const std::optional<std::string>& source :
       {std::optional<std::string>("clear"), std::optional<std::string>("compact"),
        std::optional<std::string>("startup"), std::optional<std::string>()}) {
    SCOPED_TRACE(source.value_or("(none)"));
    SessionRecord record = recordIn(done);
    HookEvent start = event("SessionStart");
    start.source = source;
    ASSERT_TRUE(EventReducer::apply(start, record, now));
    EXPECT_EQ(record.title.has_value(), source != "clear");
  }
}

TEST(EventReducer, PromptSetsTitleTurnAndClearsTool) {
  SessionRecord record = recordIn(done);
  HookEvent prompt = event("UserPromptSubmit");
  prompt.prompt = "Fix the parser in /work/app/src/parse.c";
  ASSERT_TRUE(EventReducer::apply(prompt, record, now));
  EXPECT_EQ(record.title, "Fix the parser in src/parse.c");
  EXPECT_EQ(record.turnStartedAt, now);
  EXPECT_EQ(record.tool, std::nullopt);
  EXPECT_EQ(record.summary, std::nullopt);

  // A filler or a bare slash command keeps the previous title, but still starts a turn.
  for (std::string_view text : {"ok", "/compact"}) {
    SCOPED_TRACE(text);
    SessionRecord again = recordIn(done);
    HookEvent nudge = event("UserPromptSubmit");
    nudge.prompt = std::string(text);
    ASSERT_TRUE(EventReducer::apply(nudge, again, now));
    EXPECT_EQ(again.title, "Old title");
    EXPECT_EQ(again.turnStartedAt, now);
    EXPECT_EQ(again.state, working);
  }
  SessionRecord expanded = recordIn(working);
  HookEvent expansion = event("UserPromptSubmit");
  expansion.prompt = "Review the pending changes";
  expansion.source = "slash_command_expansion";
  ASSERT_TRUE(EventReducer::apply(expansion, expanded, now));
  EXPECT_EQ(expanded.title, "Old title");
}

// Qwen sends a prompt event with an empty prompt after a tool result, and pi a second one without
// a prompt as the agent starts: inside a running turn they keep the turn, its start and its
// summary. Anywhere else, and whenever a prompt is there, a prompt event starts a new turn.
TEST(EventReducer, PromptlessPromptEventInsideATurnKeepsTheTurn) {
  struct Case {
    std::string_view name;
    SessionState from;
    std::optional<std::string> prompt;
    bool newTurn;
  };
  const std::optional<std::string> none, empty = "", text = "Fix the parser in src/parse.c";
  const Case cases[] = {
      {"prompt from idle", idle, text, true},        {"prompt from working", working, text, true},
      {"prompt from done", done, text, true},        {"empty from idle", idle, empty, true},
      {"empty from working", working, empty, false}, {"empty from done", done, empty, true},
      {"none from idle", idle, none, true},          {"none from working", working, none, false},
      {"none from done", done, none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRecord record = recordIn(c.from);
    HookEvent submit = event("UserPromptSubmit");
    submit.prompt = c.prompt;
    ASSERT_TRUE(EventReducer::apply(submit, record, now));
    EXPECT_EQ(record.state, working);
    EXPECT_EQ(record.stateSince, c.from == working ? before : now);
    EXPECT_EQ(record.lastEvent, "UserPromptSubmit");
    EXPECT_EQ(record.updatedAt, now);
    EXPECT_EQ(record.turnStartedAt, c.newTurn ? now : 900);
    EXPECT_EQ(record.summary, c.newTurn ? std::nullopt : std::optional<std::string>("old summary"));
    EXPECT_EQ(record.tool, c.newTurn ? std::nullopt : std::optional<std::string>("Read"));
    EXPECT_EQ(record.title, c.prompt == text ? "Fix the parser in src/parse.c" : "Old title");
  }
}

TEST(EventReducer, ToolUseStartsTurnOnlyWhenNoneIsRunning) {
  struct Case {
    std::string_view name;
    SessionState from;
    std::optional<double> turn;
    double expected;
  };
  const Case cases[] = {
      {"working keeps its turn", working, 900.0, 900},
      {"awaiting keeps its turn", awaiting, 900.0, 900},
      {"failed keeps its turn", failed, 900.0, 900},
      {"done starts a turn", done, 900.0, now},
      {"idle starts a turn", idle, 900.0, now},
      {"no turn yet", working, std::nullopt, now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRecord record = recordIn(c.from);
    record.turnStartedAt = c.turn;
    ASSERT_TRUE(
        EventReducer::apply(toolEvent("PreToolUse", "Bash", R"({"command":"ls"})"), record, now));
    EXPECT_EQ(record.turnStartedAt, c.expected);
  }
}

TEST(EventReducer, ToolAndSummaryOnToolUseAndPermission) {
  SessionRecord record = recordIn(working);
  ASSERT_TRUE(EventReducer::apply(
      toolEvent("PreToolUse", "Edit", R"({"file_path":"/work/app/src/a.c"})"), record, now));
  EXPECT_EQ(record.tool, "Edit");
  EXPECT_EQ(record.summary, "src/a.c");

  // A permission request without tool or usable input keeps what the tool use said...
  ASSERT_TRUE(EventReducer::apply(event("PermissionRequest"), record, now));
  EXPECT_EQ(record.tool, "Edit");
  EXPECT_EQ(record.summary, "src/a.c");
  ASSERT_TRUE(EventReducer::apply(
      toolEvent("PermissionRequest", "Bash", R"({"command":"rm -rf build"})"), record, now));
  EXPECT_EQ(record.tool, "Bash");
  EXPECT_EQ(record.summary, "rm -rf build");

  // ...while a tool use without them clears both.
  ASSERT_TRUE(EventReducer::apply(event("PreToolUse"), record, now));
  EXPECT_EQ(record.tool, std::nullopt);
  EXPECT_EQ(record.summary, std::nullopt);
}

TEST(EventReducer, NotificationSummaryOnlyWhenItStartsWaiting) {
  SessionRecord record = recordIn(working);
  ASSERT_TRUE(EventReducer::apply(
      notification("permission_prompt", "Claude needs your permission to use Bash"), record, now));
  EXPECT_EQ(record.summary, "Claude needs your permission to use Bash");

  SessionRecord waiting = recordIn(awaiting);
  ASSERT_TRUE(
      EventReducer::apply(notification("permission_prompt", "Another message"), waiting, now));
  EXPECT_EQ(waiting.summary, "old summary");

  SessionRecord silent = recordIn(working);
  ASSERT_TRUE(EventReducer::apply(notification("permission_prompt"), silent, now));
  EXPECT_EQ(silent.summary, "old summary");
  EXPECT_EQ(silent.state, awaiting);
}

TEST(EventReducer, StopFailureSummaryFallsBack) {
  struct Case {
    std::string_view name;
    std::optional<std::string> last, error;
    std::string summary;
  };
  const Case cases[] = {
      {"last message first", "Could not finish: /work/app/x failed", "boom",
       "Could not finish: x failed"},
      {"then the error", std::nullopt, "API Error: 500", "API Error: 500"},
      {"then a fixed text", std::nullopt, std::nullopt, "Turn failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRecord record = recordIn(working);
    HookEvent failure = event("StopFailure");
    failure.lastAssistantMessage = c.last;
    failure.error = c.error;
    ASSERT_TRUE(EventReducer::apply(failure, record, now));
    EXPECT_EQ(record.summary, c.summary);
    EXPECT_EQ(record.tool, std::nullopt);
  }
}

TEST(EventReducer, NewFolderReplacesOldBeforeRedaction) {
  SessionRecord record = recordIn(working);
  HookEvent moved = toolEvent("PreToolUse", "Read", R"({"file_path":"/work/other/main.c"})");
  moved.cwd = "/work/other";
  ASSERT_TRUE(EventReducer::apply(moved, record, now));
  EXPECT_EQ(record.cwd, "/work/other");
  EXPECT_EQ(record.summary, "main.c");

  // A tool summary is relative to the event's own folder, so an event without one shows the path.
  HookEvent noFolder = toolEvent("PreToolUse", "Read", R"({"file_path":"/work/other/b.c"})");
  noFolder.cwd = "";
  ASSERT_TRUE(EventReducer::apply(noFolder, record, now));
  EXPECT_EQ(record.cwd, "/work/other");
  EXPECT_EQ(record.summary, "/work/other/b.c");

  // A notification's summary is relative to the record's folder.
  SessionRecord other = recordIn(working);
  ASSERT_TRUE(
      EventReducer::apply(notification("permission_prompt", "Edit /work/app/x.c?"), other, now));
  EXPECT_EQ(other.summary, "Edit x.c?");
}

TEST(EventReducer, LeavesOtherFieldsAlone) {
  SessionRecord record = recordIn(working);
  record.pid = 42;
  record.pidStartTime = 12.5;
  record.host.tty = "/dev/pts/3";
  record.detail = "detail";
  record.exitCode = 1;
  SessionRecord expected = record;
  ASSERT_TRUE(EventReducer::apply(event("Stop"), record, now));
  expected.state = done;
  expected.stateSince = now;
  expected.updatedAt = now;
  expected.lastEvent = "Stop";
  expected.tool.reset();
  EXPECT_EQ(record, expected);
}

// A whole Claude Code session as recorded, event by event.
TEST(EventReducer, RecordedClaudeSession) {
  const std::filesystem::path events = std::filesystem::path(TOBRISK_TEST_DATA) / "events";
  struct Step {
    std::string_view file;
    SessionState state;
    bool kept;
  };
  const Step steps[] = {
      {"claude-session-start.json", idle, true},
      {"claude-instructions-loaded.json", idle, false},
      {"claude-user-prompt-submit.json", working, true},
      {"claude-user-prompt-expansion.json", working, false},
      {"claude-pre-tool-use.json", working, true},
      {"claude-post-tool-use.json", working, true},
      {"claude-permission-request.json", awaiting, true},
      {"claude-notification-permission.json", awaiting, true},
      {"claude-post-tool-use.json", working, true},
      {"claude-pre-tool-use-question.json", awaiting, true},
      {"claude-post-tool-batch.json", working, true},
      {"claude-subagent-start.json", working, true},
      {"claude-subagent-stop.json", working, false},
      {"claude-permission-denied.json", working, false},
      {"claude-pre-compact.json", compacting, true},
      {"claude-post-compact.json", working, true},
      {"claude-notification-idle.json", working, false},
      {"claude-stop.json", done, true},
      {"claude-stop-failure.json", failed, true},
      {"claude-session-start-clear.json", idle, true},
      {"claude-interrupt.json", idle, true},
      {"claude-session-end.json", ended, true},
  };
  test::ScopedEnv home("HOME", "/home/dev");
  SessionRecord stored(Source::claude, "5f0c2a8e-3b1d-4c7e-9a64-2d8f1e7b9c03", "", 1);
  double t = 10;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    const std::optional<HookEvent> e = HookEvent::parse(test::readFile(events / step.file));
    ASSERT_TRUE(e);
    SessionRecord copy = stored;
    EXPECT_EQ(EventReducer::apply(*e, copy, t), step.kept);
    if (step.kept) stored = copy;  // as the relay does: a false result stores nothing
    EXPECT_EQ(stored.state, step.state);
    if (step.file == "claude-user-prompt-submit.json") {
      EXPECT_EQ(stored.title, "Fix the failing checkout test in src/cart/total.ts");
    }
    if (step.file == "claude-permission-request.json") {
      EXPECT_EQ(stored.summary, "rm -rf dist && npm run build");
    }
    t += 1;
  }
  EXPECT_EQ(stored.cwd, "/home/dev/shop");
  EXPECT_EQ(stored.title, std::nullopt);  // cleared by the "clear" start
  EXPECT_EQ(stored.summary, "API Error: 529 overloaded_error");
}

}  // namespace
}  // namespace tobrisk
