#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "session/HookEvent.h"
#include "foundation/OrderedJSON.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

const std::filesystem::path events = std::filesystem::path(TOBRISK_TEST_DATA) / "events";

HookEvent fixture(std::string_view name) {
  std::optional<HookEvent> event = HookEvent::parse(test::readFile(events / name));
  if (!event) throw std::runtime_error("fixture does not parse: " + std::string(name));
  return *event;
}

std::string inputText(const HookEvent& event) { return OrderedJSON::compact(event.toolInput); }

TEST(HookEvent, EveryRecordedAgentEventParses) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(events)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::optional<HookEvent> event = HookEvent::parse(test::readFile(entry.path()));
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->sessionID.empty());
    EXPECT_FALSE(event->cwd.empty());
    ++count;
  }
  EXPECT_GE(count, 20);
}

TEST(HookEvent, ReadsWhatEachAgentSends) {
  struct Case {
    std::string_view file, name;
    std::optional<std::string> tool, notificationType, source, prompt;
  };
  const Case cases[] = {
      {"claude-session-start.json", "SessionStart", {}, {}, "startup", {}},
      {"claude-session-start-clear.json", "SessionStart", {}, {}, "clear", {}},
      {"claude-pre-tool-use.json", "PreToolUse", "Bash", {}, {}, {}},
      {"claude-notification-permission.json", "Notification", {}, "permission_prompt", {}, {}},
      {"claude-notification-idle.json", "Notification", {}, "idle_prompt", {}, {}},
      {"claude-user-prompt-expansion.json", "UserPromptExpansion", {}, {}, {}, "/review"},
      {"codex-user-prompt-submit.json",
       "UserPromptSubmit",
       {},
       {},
       {},
       "make the parser tests pass"},
      {"codex-pre-tool-use.json", "PreToolUse", "Bash", {}, {}, {}},
      {"copilot-session-start.json", "SessionStart", {}, {}, "new", {}},
      {"copilot-user-prompt-submitted.json",
       "UserPromptSubmit",
       {},
       {},
       {},
       "add a dark mode toggle to the header"},
      {"copilot-pre-tool-use.json", "PreToolUse", "bash", {}, {}, {}},
      {"copilot-permission-request.json", "PermissionRequest", "bash", {}, {}, {}},
      {"copilot-agent-stop.json", "Stop", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const HookEvent event = fixture(c.file);
    EXPECT_EQ(event.name, c.name);
    EXPECT_EQ(event.toolName, c.tool);
    EXPECT_EQ(event.notificationType, c.notificationType);
    EXPECT_EQ(event.source, c.source);
    EXPECT_EQ(event.prompt, c.prompt);
  }

  const HookEvent stop = fixture("claude-stop.json");
  EXPECT_EQ(stop.lastAssistantMessage,
            "The checkout test passes again: totals now round after tax.");
  EXPECT_EQ(fixture("claude-stop-failure.json").error, "API Error: 529 overloaded_error");
  EXPECT_EQ(fixture("claude-notification-idle.json").message, "Claude is waiting for your input");

  const HookEvent copilot = fixture("copilot-pre-tool-use.json");
  EXPECT_EQ(copilot.sessionID, "b3e9f0d2-61a4-4c8e-8f27-0d5c7a1e9b44");
  EXPECT_EQ(copilot.cwd, "/home/dev/site");
  EXPECT_EQ(inputText(copilot),
            R"({"command":"npm run lint -- --fix","description":"Fix lint errors"})");
}

TEST(HookEvent, RewritesPermissionSuggestionsWithSortedKeys) {
  EXPECT_EQ(fixture("claude-permission-request.json").permissionSuggestions,
            R"([{"behavior":"allow","destination":"localSettings","rules":[{"ruleContent":)"
            R"("npm run build:*","toolName":"Bash"}],"type":"addRules"},{"destination":"session",)"
            R"("directories":["/p"],"type":"addDirectories"}])");
  EXPECT_FALSE(fixture("claude-pre-tool-use.json").permissionSuggestions);

  struct Case {
    std::string_view name, suggestions;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"keys sorted, number text kept", R"([{"b":1.50,"a":"x"}])", R"([{"a":"x","b":1.50}])"},
      {"empty array", "[]", std::nullopt},
      {"object", R"({"a":1})", std::nullopt},
      {"text", R"("[1]")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HookEvent> event = HookEvent::parse(
        R"({"hook_event_name":"PermissionRequest","session_id":"s","permission_suggestions":)" +
        std::string(c.suggestions) + "}");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->permissionSuggestions, c.expected);
  }
}

TEST(HookEvent, RefusesOnlyWhatLacksNameOrSession) {
  struct Case {
    std::string_view name;
    std::string json;
  };
  const Case refused[] = {
      {"empty", ""},
      {"not JSON", "hello"},
      {"truncated", R"({"hook_event_name":"Stop","session_id":"s")"},
      {"array", R"([{"hook_event_name":"Stop","session_id":"s"}])"},
      {"no name", R"({"session_id":"s"})"},
      {"first name key not text",
       R"({"hook_event_name":3,"hookEventName":"Stop","session_id":"s"})"},
      {"no session", R"({"hook_event_name":"Stop"})"},
      {"empty session", R"({"hook_event_name":"Stop","session_id":"","sessionId":"s"})"},
      {"session not text", R"({"hook_event_name":"Stop","session_id":7})"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(HookEvent::parse(c.json));
  }

  const std::optional<HookEvent> minimal =
      HookEvent::parse(R"({"hookEventName":"agentStop","sessionId":"abc"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->name, "Stop");
  EXPECT_EQ(minimal->sessionID, "abc");
  EXPECT_EQ(minimal->cwd, "");
  EXPECT_EQ(inputText(*minimal), "{}");

  // Bytes that are not UTF-8 are repaired, not a reason to lose the event.
  const std::optional<HookEvent> repaired =
      HookEvent::parse("{\"hook_event_name\":\"Stop\",\"session_id\":\"s\",\"cwd\":\"/w/\xff\"}");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->cwd, "/w/\uFFFD");
}

TEST(HookEvent, FallBackKeysFollowTheirOwnRules) {
  auto parse = [](std::string_view members) {
    return HookEvent::parse(R"({"hook_event_name":"PreToolUse","session_id":"s",)" +
                            std::string(members) + "}");
  };
  EXPECT_EQ(parse(R"("cwd":5,"workspaceRoot":"/ws")")->cwd, "/ws");
  EXPECT_EQ(parse(R"("cwd":"","workspaceRoot":"/ws")")->cwd, "");
  EXPECT_EQ(parse(R"("tool_name":5,"toolName":"Bash")")->toolName, std::nullopt);
  EXPECT_EQ(parse(R"("toolName":"Bash")")->toolName, "Bash");
  EXPECT_EQ(parse(R"("submitted_prompt":"first","prompt":"second")")->prompt, "first");
  EXPECT_EQ(parse(R"("submitted_prompt":null,"prompt":"second")")->prompt, std::nullopt);
  EXPECT_EQ(parse(R"("message":{"text":"x"},"error":"boom")")->message, std::nullopt);

  struct InputCase {
    std::string_view name, members, expected;
  };
  const InputCase inputs[] = {
      {"object", R"("tool_input":{"command":"ls"})", R"({"command":"ls"})"},
      {"JSON text of an object", R"("tool_input":"{\"command\":\"ls\"}")", R"({"command":"ls"})"},
      {"JSON text of an array skipped", R"("tool_input":"[1]","toolInput":{"a":1})", R"({"a":1})"},
      {"not JSON skipped", R"("tool_input":"ls -la","toolArgs":"{\"b\":2}")", R"({"b":2})"},
      {"number skipped", R"("tool_input":3,"tool_args":{"c":3})", R"({"c":3})"},
      {"none", R"("x":1)", "{}"},
  };
  for (const InputCase& c : inputs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inputText(*parse(c.members)), c.expected);
  }

  // "hookName" is only the last resort for the event name.
  EXPECT_EQ(HookEvent::parse(R"({"hookName":"permissionRequest","sessionId":"s"})")->name,
            "PermissionRequest");
  EXPECT_EQ(
      HookEvent::parse(R"({"hookEventName":"preToolUse","hookName":"x","sessionId":"s"})")->name,
      "PreToolUse");
  EXPECT_FALSE(
      HookEvent::parse(R"({"hookEventName":null,"hookName":"agentStop","sessionId":"s"})"));
}

TEST(HookEvent, CanonicalNames) {
  const std::pair<std::string_view, std::string_view> table[] = {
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
      {"PreToolUse", "PreToolUse"},
      {"userPromptSubmit", "userPromptSubmit"},
      {"AgentStop", "AgentStop"},
  };
  for (const auto& [input, canonical] : table) {
    EXPECT_EQ(HookEvent::canonicalName(input), canonical) << input;
  }
}

HookEvent withInput(std::string_view input, std::string cwd = "/work/app",
                    std::optional<std::string> tool = "Bash") {
  HookEvent event;
  event.name = "PreToolUse";
  event.sessionID = "s";
  event.cwd = std::move(cwd);
  event.toolName = std::move(tool);
  event.toolInput = OrderedJSON::parse(input);
  return event;
}

TEST(HookEvent, ToolSummaryTakesFirstUsableKeyRedacted) {
  struct Case {
    std::string_view name, input;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {"blank command falls through to the path",
       R"({"command":"   ","file_path":"/work/app/src/x.c"})", "src/x.c"},
      {"command array joined", R"({"command":["git","status"]})", "git status"},
      {"array with a number skipped", R"({"command":["ls",1],"path":"/tmp"})", "/tmp"},
      {"empty array skipped", R"({"command":[],"pattern":"TODO"})", "TODO"},
      {"order of keys", R"({"url":"https://x.dev","pattern":"fn main"})", "fn main"},
      {"tab-only text skipped", R"({"query":"\t","description":"Look it up"})", "Look it up"},
      {"untrimmed text redacted", R"({"command":"  mysql --password=hunter2\n"})",
       "mysql --password=***"},
      {"prompt last", R"({"prompt":"explore the repo"})", "explore the repo"},
      {"nothing usable", R"({"content":"x","command":5})", std::nullopt},
      {"empty input", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withInput(c.input).toolSummary(), c.summary);
  }
  EXPECT_EQ(withInput(R"({"file_path":"/work/app/a.c"})", "").toolSummary(), "/work/app/a.c");
  EXPECT_EQ(fixture("claude-pre-tool-use.json").toolSummary(), "npm test -- --grep checkout");
  EXPECT_EQ(fixture("claude-permission-request.json").toolSummary(),
            "rm -rf dist && npm run build");
}

TEST(HookEvent, ToolWords) {
  struct Case {
    std::optional<std::string_view> tool;
    std::optional<std::string> word;
  };
  const Case cases[] = {
      {"mcp__github__create_issue", "MCP"},
      {"MCP__github__create_issue", "MCP__githu"},
      {"TodoWrite", "Plan"},
      {"TODOWRITE", "Plan"},
      {"todo_write", "Plan"},
      {"MultiEdit", "Edit"},
      {"apply_patch", "Edit"},
      {"write_file", "Write"},
      {"view", "Read"},
      {"run_shell_command", "Bash"},
      {"exec_command", "Bash"},
      {"Glob", "Search"},
      {"readMediaFile", "Search"},
      {"WebFetch", "Web"},
      {"spawn_agent", "Agent"},
      {"Task", "Agent"},
      {"abcdefghijklmnopqrst", "abcdefghij"},
      {"Frobnicate", "Frobnicate"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.value_or("(absent)"));
    EXPECT_EQ(ToolWord::shortWord(c.tool), c.word);
  }
}

std::string questionsInput(int questions, int options, std::string_view label = "A",
                           std::string_view description = "") {
  JSONValue::Array list;
  for (int q = 0; q < questions; ++q) {
    JSONValue::Array choices;
    for (int o = 0; o < options; ++o) {
      choices.push_back(
          JSONValue::object({{"label", JSONValue::string(std::string(label))},
                             {"description", JSONValue::string(std::string(description))}}));
    }
    list.push_back(JSONValue::object({{"question", JSONValue::string("Which?")},
                                      {"options", JSONValue::array(std::move(choices))}}));
  }
  return OrderedJSON::compact(
      JSONValue::object({{"questions", JSONValue::array(std::move(list))}}));
}

TEST(HookEvent, QuestionsWithinTheirLimits) {
  const std::optional<HookEvent::Questions> asked =
      fixture("claude-pre-tool-use-question.json").questions();
  ASSERT_TRUE(asked);
  ASSERT_EQ(asked->questions.size(), 1u);
  EXPECT_EQ(asked->questions[0].question, "Which rounding should totals use?");
  EXPECT_EQ(asked->questions[0].header, "Rounding");
  ASSERT_EQ(asked->questions[0].options.size(), 2u);
  EXPECT_EQ(asked->questions[0].options[1].label, "Banker's");
  EXPECT_TRUE(asked->json.starts_with(R"([{"header":"Rounding","multiSelect":false,"options":)"));

  const std::optional<HookEvent::Questions> two =
      fixture("claude-permission-request-question.json").questions();
  ASSERT_TRUE(two);
  ASSERT_EQ(two->questions.size(), 2u);
  EXPECT_TRUE(two->questions[1].multiSelect);

  struct Case {
    std::string_view name;
    std::string input;
    bool asks;
  };
  const Case cases[] = {
      {"one question, one option", questionsInput(1, 1), true},
      {"four questions, six options", questionsInput(4, 6), true},
      {"no question", questionsInput(0, 1), false},
      {"five questions", questionsInput(5, 1), false},
      {"no option", questionsInput(1, 0), false},
      {"seven options", questionsInput(1, 7), false},
      {"empty label", questionsInput(1, 2, ""), false},
      {"no questions key", R"({"question":"Which?"})", false},
      {"questions not a list", R"({"questions":{"question":"Which?"}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withInput(c.input, "/w", "AskUserQuestion").questions().has_value(), c.asks);
  }
  EXPECT_TRUE(withInput(questionsInput(1, 1), "/w", "ask_user_question").questions());
  EXPECT_FALSE(withInput(questionsInput(1, 1), "/w", "askuserquestion").questions());
  EXPECT_FALSE(withInput(questionsInput(1, 1), "/w", std::nullopt).questions());
}

TEST(HookEvent, QuestionTextLimitIsInBytes) {
  // The sorted compact list with an empty description, to pad up to the limit exactly.
  const std::size_t base =
      OrderedJSON::compact(*OrderedJSON::parse(questionsInput(1, 1))["questions"], true).size();
  for (std::size_t total : {std::size_t{32767}, std::size_t{32768}}) {
    SCOPED_TRACE(total);
    const HookEvent event = withInput(questionsInput(1, 1, "A", std::string(total - base, 'd')),
                                      "/w", "AskUserQuestion");
    const std::optional<HookEvent::Questions> asked = event.questions();
    EXPECT_EQ(asked.has_value(), total == 32767);
    if (asked) {
      EXPECT_EQ(asked->json.size(), total);
    }
  }
}

// The fake agent is what program tests put in an agent's place.
TEST(FakeAgent, RunsTheHookCommandAsAnAgentDoes) {
  const std::string agent = std::string(TOBRISK_TEST_DATA) + "/../fake-agent";
  test::ScopedTempDir dir;
  test::writeFile(dir.path() / "event.json", R"({"hook_event_name":"Stop"})");

  test::ProgramRun run;
  run.argv = {agent, "cat; echo; tr '\\0' ' ' </proc/$PPID/cmdline",
              (dir.path() / "event.json").string()};
  run.timeoutSeconds = 30;
  test::ProgramResult result = test::runProgram(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.out.starts_with("{\"hook_event_name\":\"Stop\"}\n")) << result.out;
  EXPECT_NE(result.out.find("fake-agent"), std::string::npos) << "$PPID is not the agent";
  EXPECT_EQ(result.err, "");

  run.argv = {agent, "--json", "{}", "cat >/dev/null; echo oops >&2; exit 3"};
  result = test::runProgram(run);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.err, "oops\n");

  run.argv = {agent, "--timeout", "1", "--json", "{}", "sleep 20; echo late"};
  result = test::runProgram(run);
  EXPECT_EQ(result.exitCode, 124);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace tobrisk
