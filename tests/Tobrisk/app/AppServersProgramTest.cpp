// The built tobrisk-hook and tobrisk-cli against the app's real servers: the session monitor, the
// approval server and the alert server listen in temporary folders, the programs run as child
// processes, and the test plays the island (it decides, and reconciles on every reload).

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "app/AlertCenter.h"
#include "app/ApprovalCenter.h"
#include "app/SessionMonitor.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;

double wallClock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string permissionEvent(const std::string& session, const std::string& command) {
  return R"({"session_id":")" + session +
         R"(","cwd":"/home/u/app","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
         R"("tool_input":{"command":")" +
         command + R"("},"permission_suggestions":[]})";
}

std::string event(const std::string& session, const std::string& name,
                  const std::string& extra = "") {
  return R"({"session_id":")" + session + R"(","cwd":"/home/u/app","hook_event_name":")" + name +
         "\"" + extra + "}";
}

SessionMonitor::Environment awake() {
  SessionMonitor::Environment env;
  env.suspendedSeconds = [] { return 0.0; };
  return env;
}

class AppServersProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "home");
    // The island reconciles the approvals with the records on every refresh.
    monitor_.onChange = [this] {
      ++reloads_;
      approvals_.reconcile(monitor_.records());
    };
    monitor_.start();
    approvals_.start();
    alerts_.start();
    ASSERT_TRUE(monitor_.isListening() && approvals_.started() && alerts_.isListening());
  }

  test::Environment childEnvironment(const test::Environment& extra) const {
    test::Environment env = test::currentEnvironment();
    for (const char* name : {"GROK_HOOK_EVENT", "COMMANDCODE_HOOK_EVENT", "DEVIN_PROJECT_DIR",
                             "QWEN_PROJECT_DIR", "CURSOR_PROJECT_DIR", "TMUX", "XDG_DATA_HOME"})
      env.erase(name);
    env["HOME"] = (dir_.path() / "home").string();
    env["TOBRISK_HOME"] = (dir_.path() / "support").string();
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  std::future<ProgramResult> start(std::vector<std::string> argv, std::string input,
                                   const test::Environment& extra = {}) {
    test::ProgramRun run;
    run.argv = std::move(argv);
    run.env = childEnvironment(extra);
    run.stdinData = std::move(input);
    run.timeoutSeconds = 60;
    return std::async(std::launch::async, [run] { return test::runProgram(run); });
  }

  std::future<ProgramResult> relay(std::string input, std::vector<std::string> arguments = {},
                                   const test::Environment& extra = {}) {
    arguments.insert(arguments.begin(), TOBRISK_HOOK_BINARY);
    return start(std::move(arguments), std::move(input), extra);
  }

  // Runs the app's loop until the program ends.
  ProgramResult finish(std::future<ProgramResult>& program) {
    EXPECT_TRUE(loop_.runUntil([&] {
      return program.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    return program.get();
  }

  ProgramResult tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TOBRISK_CLI_BINARY);
    std::future<ProgramResult> running = start(std::move(arguments), "");
    return finish(running);
  }

  bool waitFor(const std::function<bool()>& condition) { return loop_.runUntil(condition); }

  // Delivers the announcements and folder events, then lets the coalesced reload run.
  void reload() {
    while (loop_.pump(0.05)) {
    }
    loop_.advance(SessionMonitor::coalesceSeconds);
  }

  std::optional<SessionRecord> record(Source source, const std::string& session) const {
    return SessionStore::load(
               SessionStore::fileURL(source, session, dir_.path() / "support/sessions"))
        .record;
  }

  static void expectSilentSuccess(const ProgramResult& result) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  // The clock starts a little in the past, so what the programs write with the real clock is
  // always later than what the servers noted.
  test::ManualMainLoop loop_{wallClock() - 5};
  Preferences prefs_{dir_.path() / "settings.json"};
  test::FakeWorkspace workspace_;
  SessionMonitor monitor_{loop_, awake()};
  ApprovalCenter approvals_{loop_, prefs_};
  AlertCenter alerts_{loop_, workspace_};
  int reloads_ = 0;
};

TEST_F(AppServersProgramTest, ReloadReachesTheModelOnceTheRelayExits) {
  std::future<ProgramResult> prompt =
      relay(event("r1", "UserPromptSubmit", R"(,"prompt":"Fix the login")"), {"--source", "codex"});
  expectSilentSuccess(finish(prompt));
  const int before = reloads_;
  reload();
  EXPECT_EQ(reloads_, before + 1);
  ASSERT_EQ(monitor_.records().size(), 1u);
  EXPECT_EQ(monitor_.records()[0].key(), "codex-r1");
  EXPECT_EQ(monitor_.records()[0].state, SessionState::working);
}

TEST_F(AppServersProgramTest, ApprovalsSwitchedOffAnswerAskAtOnceAndTheRelayPrintsNothing) {
  prefs_.setApprovalsInNotch(false);
  std::future<ProgramResult> asking = relay(permissionEvent("off", "ls"), {"--source", "claude"});
  expectSilentSuccess(finish(asking));
  EXPECT_TRUE(approvals_.pending().empty());
  EXPECT_EQ(record(Source::claude, "off")->state, SessionState::awaiting);
}

TEST_F(AppServersProgramTest, DecisionReachesTheRelayInEachAgentsOwnFormat) {
  struct Case {
    const char* name;
    Source source;
    std::vector<std::string> arguments;
    test::Environment environment;
    ApprovalResponse response;
    std::string output;
  };
  const Case cases[] = {
      {"claude allow", Source::claude, {"--source", "claude"}, {},
       {ApprovalDecision::allow, std::nullopt, std::nullopt},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"codex deny", Source::codex, {"--source", "codex"}, {},
       {ApprovalDecision::deny, "Not on main", std::nullopt},
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Not on main"},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"copilot allow", Source::copilot, {"--source", "copilot"}, {},
       {ApprovalDecision::allowAlways, std::nullopt, std::nullopt}, "{\"behavior\":\"allow\"}\n"},
      {"devin deny", Source::devin, {}, {{"DEVIN_PROJECT_DIR", "/home/u/app"}},
       {ApprovalDecision::deny, std::nullopt, std::nullopt},
       "{\"decision\":\"block\",\"reason\":\"Denied from the Tobrisk notch\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = std::string("s-") + std::to_string(&c - cases);
    const std::string key = std::string(rawValue(c.source)) + "-" + session;
    std::future<ProgramResult> asking =
        relay(permissionEvent(session, "rm -rf build"), c.arguments, c.environment);
    ASSERT_TRUE(waitFor([&] { return approvals_.pendingApproval(key) != nullptr; }));
    EXPECT_EQ(approvals_.pendingApproval(key)->request.summary, "rm -rf build");
    EXPECT_EQ(record(c.source, session)->state, SessionState::awaiting);

    approvals_.resolve(key, c.response);
    ProgramResult answered = finish(asking);
    EXPECT_EQ(answered.exitCode, 0);
    EXPECT_EQ(answered.err, "");
    EXPECT_EQ(answered.out, c.output);
    EXPECT_EQ(record(c.source, session)->state, SessionState::working);
    reload();
    EXPECT_TRUE(std::any_of(monitor_.records().begin(), monitor_.records().end(),
                            [&](const SessionRecord& r) {
                              return r.key() == key && r.state == SessionState::working;
                            }));
  }
}

TEST_F(AppServersProgramTest, DeadlineAnswersAskAndTheAgentAsksItself) {
  prefs_.setApprovalFallback(3);
  std::future<ProgramResult> asking = relay(permissionEvent("late", "ls"), {"--source", "claude"});
  ASSERT_TRUE(waitFor([&] { return !approvals_.pending().empty(); }));
  // Clamped to ten seconds.
  loop_.advance(9.5);
  EXPECT_EQ(asking.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  loop_.advance(0.5);
  expectSilentSuccess(finish(asking));
  EXPECT_TRUE(approvals_.pending().empty());
  EXPECT_EQ(record(Source::claude, "late")->state, SessionState::awaiting);
}

TEST_F(AppServersProgramTest, SecondRequestJoinsTheSameQuestionAndReplacesAnotherOne) {
  std::future<ProgramResult> first = relay(permissionEvent("j", "npm test"), {"--source", "claude"});
  ASSERT_TRUE(waitFor([&] { return approvals_.waitingConnections("claude-j") == 1; }));
  std::future<ProgramResult> again = relay(permissionEvent("j", "npm test"), {"--source", "claude"});
  ASSERT_TRUE(waitFor([&] { return approvals_.waitingConnections("claude-j") == 2; }));
  EXPECT_EQ(approvals_.pending().size(), 1u);
  approvals_.resolve("claude-j", {ApprovalDecision::allow, std::nullopt, std::nullopt});
  const std::string allowed =
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
      "\n";
  EXPECT_EQ(finish(first).out, allowed);
  EXPECT_EQ(finish(again).out, allowed);

  std::future<ProgramResult> older = relay(permissionEvent("r", "npm test"), {"--source", "claude"});
  ASSERT_TRUE(waitFor([&] { return approvals_.pendingApproval("claude-r") != nullptr; }));
  std::future<ProgramResult> newer =
      relay(permissionEvent("r", "git push"), {"--source", "claude"});
  // The older relay is answered `ask` and leaves its agent to ask in the terminal.
  expectSilentSuccess(finish(older));
  ASSERT_EQ(approvals_.pending().size(), 1u);
  EXPECT_EQ(approvals_.pending()[0].request.summary, "git push");
  approvals_.resolve("claude-r", {ApprovalDecision::deny, "no pushing", std::nullopt});
  EXPECT_EQ(finish(newer).out,
            R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"no pushing"},)"
            R"("hookEventName":"PermissionRequest"}})"
            "\n");
}

TEST_F(AppServersProgramTest, AnswerInTheTerminalWithdrawsTheRequest) {
  std::future<ProgramResult> asking = relay(permissionEvent("t", "ls"), {"--source", "claude"});
  ASSERT_TRUE(waitFor([&] { return !approvals_.pending().empty(); }));
  reload();
  EXPECT_EQ(approvals_.pending().size(), 1u);

  // The user allowed in the terminal: the tool ran, and its event moves the record on.
  std::future<ProgramResult> ran =
      relay(event("t", "PostToolUse", R"(,"tool_name":"Bash","tool_response":{"stdout":"ok"})"),
            {"--source", "claude"});
  expectSilentSuccess(finish(ran));
  reload();
  expectSilentSuccess(finish(asking));
  EXPECT_TRUE(approvals_.pending().empty());
  EXPECT_EQ(record(Source::claude, "t")->state, SessionState::working);
}

TEST_F(AppServersProgramTest, AlertFromTheToolIsShownAsARecord) {
  ProgramResult shown = tool({"alert", "--title", "Build done", "--body", "all green"});
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_EQ(shown.err, "");
  ASSERT_EQ(alerts_.records().size(), 1u);
  EXPECT_EQ(alerts_.records()[0].title, "Build done");
  EXPECT_EQ(alerts_.records()[0].summary, "all green");
  EXPECT_EQ(alerts_.records()[0].lastEvent, "info");
}

TEST_F(AppServersProgramTest, ToolMeetsTheRateLimitAndAtMostThreeAreShown) {
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(tool({"alert", "--title", "n" + std::to_string(i), "--level", "fail"}).exitCode, 0);
  }
  EXPECT_EQ(alerts_.records().size(), 3u);
  ProgramResult refused = tool({"alert", "--title", "one more"});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_EQ(refused.err, "tobrisk: refused: too many alerts at once\n");
  loop_.advance(10);
  EXPECT_EQ(tool({"alert", "--title", "later"}).exitCode, 0);
}

TEST_F(AppServersProgramTest, ToolsTimeToLiveEndsTheAlert) {
  ASSERT_EQ(tool({"alert", "--title", "Brief", "--level", "action", "--ttl", "5"}).exitCode, 0);
  loop_.advance(4.5);
  EXPECT_EQ(alerts_.records().size(), 1u);
  loop_.advance(1);
  EXPECT_TRUE(alerts_.records().empty());
}

TEST_F(AppServersProgramTest, ExternalAlertsSwitchedOffTellTheTool) {
  alerts_.isEnabled = [] { return false; };
  ProgramResult off = tool({"alert", "--title", "Hi"});
  EXPECT_EQ(off.exitCode, 2);
  EXPECT_EQ(off.err, "tobrisk: External alerts are switched off in Tobrisk's settings\n");
  EXPECT_TRUE(alerts_.records().empty());
}

}  // namespace
}  // namespace tobrisk
