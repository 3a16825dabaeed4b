#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "tools/HookRelay.h"
#include "session/SessionStore.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

using HookRelay::Arguments;
using HookRelay::Environment;
using test::ScopedTempDir;

HookEvent event(std::string json) {
  std::optional<HookEvent> parsed = HookEvent::parse(json);
  if (!parsed) throw std::runtime_error("test event does not parse: " + json);
  return *parsed;
}

const char* const questionInput =
    R"("tool_input":{"questions":[{"question":"Which?","header":"H","options":[{"label":"A"}]}]})";

TEST(HookRelay, ArgumentsTakeTheirValueEvenWhenIgnored) {
  struct Case {
    std::vector<std::string> arguments;
    Arguments result;
  };
  const std::int32_t parent = 777;
  const Case cases[] = {
      {{}, {Source::claude, parent}},
      {{"--source", "codex"}, {Source::codex, parent}},
      {{"--source", "Codex"}, {Source::claude, parent}},
      {{"--source", "codex", "--source", "nope"}, {Source::codex, parent}},
      {{"--source", "codex", "--source", "qwen"}, {Source::qwen, parent}},
      {{"stray", "--source", "devin", "more"}, {Source::devin, parent}},
      {{"--source"}, {Source::claude, parent}},
      {{"--source", "--ppid", "4242"}, {Source::claude, parent}},  // "--ppid" was the value
      {{"--ppid", "4242"}, {Source::claude, 4242}},
      {{"--ppid", "+4242"}, {Source::claude, 4242}},
      {{"--ppid", "2"}, {Source::claude, 2}},
      {{"--ppid", "1"}, {Source::claude, parent}},
      {{"--ppid", "0"}, {Source::claude, parent}},
      {{"--ppid", "-9"}, {Source::claude, parent}},
      {{"--ppid", "12ab"}, {Source::claude, parent}},
      {{"--ppid", ""}, {Source::claude, parent}},
      {{"--ppid", "2147483648"}, {Source::claude, parent}},
      {{"--ppid", "50", "--ppid", "word"}, {Source::claude, 50}},
      {{"--ppid"}, {Source::claude, parent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(HookRelay::parseArguments(c.arguments, parent), c.result);
  }
}

TEST(HookRelay, StatusLineModeIsChosenByTheFlagAnywhere) {
  EXPECT_TRUE(
      HookRelay::wantsStatusLine({"/bin/tobrisk-hook", "--source", "claude", "--statusline"}));
  EXPECT_TRUE(HookRelay::wantsStatusLine({"--statusline"}));
  EXPECT_TRUE(HookRelay::wantsStatusLine({"tobrisk-hook", "--source", "--statusline"}));
  EXPECT_FALSE(HookRelay::wantsStatusLine({"tobrisk-hook", "--statusline=1", "--status"}));
  EXPECT_FALSE(HookRelay::wantsStatusLine({}));
}

TEST(HookRelay, AgentsThatNameThemselvesInTheEnvironment) {
  struct Case {
    Source fromArguments;
    Environment environment;
    std::optional<Source> source;
  };
  const Case cases[] = {
      {Source::codex, {{"GROK_HOOK_EVENT", ""}}, Source::grok},
      {Source::codex, {{"COMMANDCODE_HOOK_EVENT", "x"}}, Source::commandcode},
      {Source::claude, {{"GROK_HOOK_EVENT", "1"}, {"COMMANDCODE_HOOK_EVENT", "1"}}, Source::grok},
      {Source::codex, {{"DEVIN_PROJECT_DIR", "/p"}}, Source::codex},
      {Source::claude, {{"DEVIN_PROJECT_DIR", "/p"}}, Source::devin},
      {Source::claude, {{"QWEN_PROJECT_DIR", "/p"}}, Source::qwen},
      {Source::claude, {{"DEVIN_PROJECT_DIR", ""}, {"QWEN_PROJECT_DIR", ""}}, Source::devin},
      {Source::claude, {{"CURSOR_PROJECT_DIR", "/p"}}, std::nullopt},
      {Source::claude, {{"CURSOR_PROJECT_DIR", "/p"}, {"QWEN_PROJECT_DIR", "/p"}}, Source::qwen},
      {Source::codex, {{"CURSOR_PROJECT_DIR", "/p"}}, Source::codex},
      {Source::claude, {{"PATH", "/bin"}}, Source::claude},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.environment));
    EXPECT_EQ(HookRelay::detectSource(c.fromArguments, c.environment), c.source);
  }
}

TEST(HookRelay, OnlyEventsTheMachineAcceptsAreStored) {
  const Environment env = {{"TERM_PROGRAM", "tmux"}, {"TMUX", "/tmp/tmux-0/default,1,0"}};
  const ProcessInspector::Info agent{4242, 1, "claude", 1700000000.25, "/dev/pts/7"};

  std::optional<SessionRecord> stored;
  HookRelay::applyEvent(stored, event(R"({"hook_event_name":"SubagentStop","session_id":"s"})"),
                        Source::claude, 100, agent, env);
  EXPECT_EQ(stored, std::nullopt);

  HookRelay::applyEvent(
      stored, event(R"({"hook_event_name":"UserPromptSubmit","session_id":"s","cwd":"/w"})"),
      Source::claude, 100, agent, env);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, SessionState::working);
  EXPECT_EQ(stored->cwd, "/w");
  EXPECT_EQ(stored->pid, 4242);
  EXPECT_EQ(stored->pidStartTime, 1700000000.25);
  EXPECT_EQ(stored->host.tty, "/dev/pts/7");
  EXPECT_EQ(stored->host.termProgram, "tmux");
  EXPECT_TRUE(stored->host.tmux);

  // A refused event leaves nothing to write, so the stored file stays exactly as it was.
  std::optional<SessionRecord> refused = stored;
  HookRelay::applyEvent(refused,
                        event(R"({"hook_event_name":"Notification","session_id":"s",)"
                              R"("notification_type":"idle_prompt"})"),
                        Source::claude, 200, std::nullopt, {});
  EXPECT_EQ(refused, std::nullopt);

  // No agent found: the old process and terminal stay, the host is rebuilt around that terminal.
  HookRelay::applyEvent(stored, event(R"({"hook_event_name":"Stop","session_id":"s"})"),
                        Source::claude, 300, std::nullopt, {{"TERM_PROGRAM", "kitty"}});
  EXPECT_EQ(stored->state, SessionState::done);
  EXPECT_EQ(stored->pid, 4242);
  EXPECT_EQ(stored->pidStartTime, 1700000000.25);
  EXPECT_EQ(stored->host.tty, "/dev/pts/7");
  EXPECT_EQ(stored->host.termProgram, "kitty");
  EXPECT_FALSE(stored->host.tmux);

  // An agent without a terminal keeps the stored one too.
  const ProcessInspector::Info detached{5151, 1, "codex", 1700000100, std::nullopt};
  HookRelay::applyEvent(stored, event(R"({"hook_event_name":"Stop","session_id":"s"})"),
                        Source::claude, 400, detached, {});
  EXPECT_EQ(stored->pid, 5151);
  EXPECT_EQ(stored->host.tty, "/dev/pts/7");
}

TEST(HookRelay, WhichEventsGoToTheApp) {
  struct Case {
    Source source;
    std::string json;
    bool asks;
    bool hasRequest;  // when it asks
    bool hasQuestions;
  };
  const std::string permission =
      R"({"hook_event_name":"PermissionRequest","session_id":"s","cwd":"/w","tool_name":"Bash",)"
      R"("tool_input":{"command":"make"},"permission_suggestions":[{"type":"addRules"}]})";
  const std::string askTool = R"({"session_id":"s","tool_name":"AskUserQuestion",)";
  const Case cases[] = {
      {Source::claude, permission, true, true, false},
      {Source::codex, permission, true, true, false},
      {Source::devin, permission, true, true, false},
      {Source::qwen, permission, true, true, false},
      {Source::copilot, permission, true, true, false},
      {Source::grok, permission, false, false, false},
      {Source::commandcode, permission, false, false, false},
      {Source::pi, permission, false, false, false},
      {Source::kimi, permission, false, false, false},
      {Source::claude, askTool + R"("hook_event_name":"PreToolUse",)" + questionInput + "}", false,
       false, false},
      {Source::grok, askTool + R"("hook_event_name":"PreToolUse",)" + questionInput + "}", true,
       true, true},
      {Source::grok, askTool + R"("hook_event_name":"PreToolUse","tool_input":{"questions":[]}})",
       true, false, false},
      {Source::grok, R"({"hook_event_name":"PreToolUse","session_id":"s","tool_name":"Bash"})",
       false, false, false},
      {Source::claude, askTool + R"("hook_event_name":"PermissionRequest",)" + questionInput + "}",
       true, true, true},
      {Source::codex, askTool + R"("hook_event_name":"PermissionRequest",)" + questionInput + "}",
       true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.source)) + " " + c.json);
    const HookEvent e = event(c.json);
    EXPECT_EQ(HookRelay::asksHere(e, c.source), c.asks);
    if (!c.asks) continue;
    std::optional<ApprovalRequest> request = HookRelay::makeRequest(e, c.source, "ID");
    ASSERT_EQ(request.has_value(), c.hasRequest);
    if (!request) continue;
    EXPECT_EQ(request->id, "ID");
    EXPECT_EQ(request->source, c.source);
    EXPECT_EQ(request->sessionID, "s");
    EXPECT_EQ(request->tool, e.toolName);
    EXPECT_EQ(request->summary, e.toolSummary());
    EXPECT_EQ(request->suggestions, e.permissionSuggestions);
    EXPECT_EQ(request->isQuestion(), c.hasQuestions);
    EXPECT_EQ(request->questionsJSON.has_value(), c.hasQuestions);
  }
}

TEST(HookRelay, RequestIdsAreUpperCaseVersionFourUUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = HookRelay::randomUUID();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t p = 0; p < id.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ(id[p], '-');
      } else {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[p])) ||
                    (id[p] >= 'A' && id[p] <= 'F'))
            << id;
      }
    }
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The event mode against fakes for everything but the store, which runs in a temporary folder.
struct FakeRun {
  ScopedTempDir dir;
  std::filesystem::path sessions = dir.path() / "sessions";
  std::vector<std::string> calls;
  std::optional<ApprovalResponse> answer;
  std::vector<ApprovalRequest> asked;

  HookRelay::Context context(std::vector<std::string> arguments, std::optional<std::string> input,
                             Environment environment = {}) {
    HookRelay::Context c;
    c.arguments = std::move(arguments);
    c.parentPID = 4242;
    c.environment = std::move(environment);
    c.readInput = [this, input] {
      calls.push_back("read");
      return input;
    };
    c.now = [] { return 1700000000.5; };
    c.findAgent = [this](std::int32_t pid) -> std::optional<ProcessInspector::Info> {
      calls.push_back("find " + std::to_string(pid));
      return ProcessInspector::Info{pid, 1, "claude", 1699999999.0, "/dev/pts/3"};
    };
    c.sessionsFolder = [this] { return sessions; };
    c.postChangeNotification = [this] { calls.push_back("notify"); };
    c.cancelAlarm = [this] { calls.push_back("cancel alarm"); };
    c.ask = [this](const ApprovalRequest& request) {
      calls.push_back("ask");
      asked.push_back(request);
      return answer;
    };
    return c;
  }
  std::optional<SessionRecord> record(Source source, std::string_view id) const {
    const auto loaded = SessionStore::load(SessionStore::fileURL(source, id, sessions));
    return loaded.record;
  }
};

TEST(HookRelay, OrdinaryEventUpdatesAndAnnouncesWithoutAsking) {
  FakeRun run;
  const auto output = HookRelay::runEvent(run.context(
      {"--source", "codex", "--ppid", "99"},
      R"({"hook_event_name":"PostToolUse","session_id":"abc","cwd":"/w","tool_name":"Bash"})"));
  EXPECT_EQ(output, std::nullopt);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"read", "find 99", "notify"}));
  const auto record = run.record(Source::codex, "abc");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, 99);
  EXPECT_EQ(record->pidStartTime, 1699999999.0);
  EXPECT_EQ(record->updatedAt, 1700000000.5);
}

TEST(HookRelay, RefusedInputTouchesNothing) {
  const std::optional<std::string> inputs[] = {
      std::nullopt,  // longer than the limit
      "",
      "not json",
      R"({"hook_event_name":"Stop"})",
      R"({"hook_event_name":"Stop","session_id":"")",
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.value_or("<too long>"));
    FakeRun run;
    EXPECT_EQ(HookRelay::runEvent(run.context({}, input)), std::nullopt);
    EXPECT_EQ(run.calls, std::vector<std::string>{"read"});
    EXPECT_FALSE(std::filesystem::exists(run.sessions));
  }
  FakeRun cursor;
  EXPECT_EQ(HookRelay::runEvent(cursor.context({}, R"({"hook_event_name":"Stop","session_id":"s"})",
                                               {{"CURSOR_PROJECT_DIR", "/p"}})),
            std::nullopt);
  EXPECT_TRUE(cursor.calls.empty());  // not even standard input is read
}

TEST(HookRelay, PermissionRequestAsksAfterTheAlarmIsCancelled) {
  FakeRun run;
  run.answer = ApprovalResponse{ApprovalDecision::allow, {}, {}};
  const auto output = HookRelay::runEvent(run.context(
      {"--source", "claude"},
      R"({"hook_event_name":"PermissionRequest","session_id":"abc","cwd":"/w","tool_name":"Bash",)"
      R"("tool_input":{"command":"make"}})"));
  EXPECT_EQ(output, R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},)"
                    R"("hookEventName":"PermissionRequest"}})"
                    "\n");
  EXPECT_EQ(run.calls,
            (std::vector<std::string>{"read", "find 4242", "notify", "cancel alarm", "ask"}));
  ASSERT_EQ(run.asked.size(), 1u);
  EXPECT_EQ(run.asked[0].summary, "make");
  EXPECT_EQ(run.record(Source::claude, "abc")->state, SessionState::awaiting);

  run.answer = ApprovalResponse{ApprovalDecision::ask, {}, {}};
  EXPECT_EQ(HookRelay::runEvent(run.context({}, R"({"hook_event_name":"PermissionRequest",)"
                                                R"("session_id":"abc"})")),
            std::nullopt);
  run.answer.reset();
  EXPECT_EQ(HookRelay::runEvent(run.context({}, R"({"hook_event_name":"PermissionRequest",)"
                                                R"("session_id":"abc"})")),
            std::nullopt);
}

TEST(HookRelay, AStoreFailureSkipsOnlyTheNotification) {
  FakeRun run;
  test::writeFile(run.sessions, "a file where the folder should be");
  run.answer = ApprovalResponse{ApprovalDecision::deny, "no", {}};
  const auto output = HookRelay::runEvent(run.context(
      {"--source", "copilot"},
      R"({"hook_event_name":"permissionRequest","sessionId":"abc","toolName":"bash"})"));
  EXPECT_EQ(output, R"({"behavior":"deny","interrupt":false,"message":"no"})"
                    "\n");
  EXPECT_EQ(run.calls, (std::vector<std::string>{"read", "find 4242", "cancel alarm", "ask"}));
}

}  // namespace
}  // namespace tobrisk
