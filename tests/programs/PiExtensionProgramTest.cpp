// The pi extension the installer writes, loaded by node with a small stand-in for pi's extension
// interface and fired in pi's order, reaching the built relay through a slow stand-in in front of
// it, with HOME and TOBRISK_HOME in temporary folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "TestSupport.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "session/SessionStore.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

constexpr const char* node = "/usr/bin/node";

class PiExtensionProgramTest : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path support_ = temp_.path() / "support";
  fs::path relay_ = temp_.path() / "bin" / "tobrisk-hook";
  fs::path log_ = temp_.path() / "relays.log";
  fs::path gate_ = temp_.path() / "gate";

  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(support_);
    // Notes when each relay starts and ends. The first waits for the gate, which pi's stand-in
    // opens only after its handlers have returned; each is slow, but within the relay's own
    // two seconds.
    std::string script = R"SH(#!/bin/sh
payload=$(cat)
event=$(printf '%s' "$payload" | sed -n 's/.*"hook_event_name":"\([A-Za-z]*\)".*/\1/p')
case "$payload" in *'"prompt"'*) event="$event+prompt" ;; esac
echo "start $event" >> '@LOG@'
i=0
while [ ! -e '@GATE@' ] && [ $i -lt 75 ]; do sleep 0.02; i=$((i+1)); done
sleep 0.1
printf '%s' "$payload" | '@RELAY@' "$@"
echo "end $event" >> '@LOG@'
)SH";
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"@LOG@", log_.string()},
                                      {"@GATE@", gate_.string()},
                                      {"@RELAY@", TOBRISK_HOOK_BINARY}}) {
      for (std::size_t at; (at = script.find(name)) != std::string::npos;) {
        script.replace(at, name.size(), value);
      }
    }
    test::writeFile(relay_, script, 0755);
  }

  test::Environment environment() const {
    test::Environment env = test::currentEnvironment();
    for (const char* name :
         {"TMUX", "TERM_SESSION_ID", "ITERM_SESSION_ID", "XDG_DATA_HOME", "TOBRISK_MANAGED"}) {
      env.erase(name);
    }
    env["HOME"] = home_.string();
    env["TOBRISK_HOME"] = support_.string();
    return env;
  }
};

// agent_end and session_shutdown come back to back; their relays used to race, and a Stop that
// landed after the SessionEnd turned the ended record back to done.
TEST_F(PiExtensionProgramTest, RelaysRunOneAtATimeInEventOrderAndTheSessionEnds) {
  if (::access(node, X_OK) != 0) GTEST_SKIP() << "node is not installed";
  const HookTarget pi = [&] {
    test::ScopedEnv home("HOME", home_.string());
    return HookTarget::pi();
  }();
  HookInstaller::install(pi, relay_);
  ASSERT_EQ(HookInstaller::status(pi, relay_), HookInstaller::Status::installed());
  // node reads .ts only through pi's loader; the module is plain JavaScript.
  fs::copy_file(pi.fileURL, temp_.path() / "tobrisk.mjs");
  test::writeFile(temp_.path() / "pi.mjs", R"JS(
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import extension from "./tobrisk.mjs";
const [log, gate] = process.argv.slice(2);
// What the extension uses of pi: on(name, handler), handlers called with (event, ctx).
const handlers = {};
extension({ on: (name, handler) => { handlers[name] = handler; } });
const ctx = { cwd: "/work/p", sessionManager: { getSessionFile: () => "/s/pi-session.jsonl" } };
// One prompt with one tool call, then /quit, as pi fires them.
await handlers.session_start({ type: "session_start" }, ctx);
await handlers.before_agent_start({ type: "before_agent_start", prompt: "Fix the parser" }, ctx);
await handlers.agent_start({ type: "agent_start" }, ctx);
await handlers.tool_call({ type: "tool_call", toolName: "bash", input: { command: "make" } }, ctx);
await handlers.tool_result({ type: "tool_result", toolName: "bash" }, ctx);
await handlers.agent_end({ type: "agent_end" }, ctx);
// No handler waited for a relay: the first one is held at the gate, the others queued behind it.
for (let i = 0; i < 300 && !existsSync(log); ++i) await new Promise((r) => setTimeout(r, 10));
console.log(existsSync(log) ? readFileSync(log, "utf8").trim() : "");
writeFileSync(gate, "");
await handlers.session_shutdown({ type: "session_shutdown" }, ctx);
// pi exits at once after its shutdown handlers.
process.exit(0);
)JS");

  test::ProgramRun run;
  run.argv = {node, (temp_.path() / "pi.mjs").string(), log_.string(), gate_.string()};
  run.env = environment();
  run.cwd = temp_.path();
  test::ProgramResult result = test::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "start SessionStart\n");

  const std::string expected =
      "start SessionStart\nend SessionStart\n"
      "start UserPromptSubmit+prompt\nend UserPromptSubmit+prompt\n"
      "start UserPromptSubmit\nend UserPromptSubmit\n"
      "start PreToolUse\nend PreToolUse\n"
      "start PostToolUse\nend PostToolUse\n"
      "start Stop\nend Stop\n"
      "start SessionEnd\nend SessionEnd\n";
  std::string seen;
  for (int i = 0; i < 750 && seen.size() < expected.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = test::readFile(log_);
  }
  EXPECT_EQ(seen, expected);

  const std::optional<SessionRecord> record =
      SessionStore::load(SessionStore::fileURL(Source::pi, "pi-session", support_ / "sessions"))
          .record;
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->state, SessionState::ended);
  EXPECT_EQ(record->lastEvent, "SessionEnd");
  EXPECT_EQ(record->title, "Fix the parser");
  EXPECT_EQ(record->cwd, "/work/p");
}

}  // namespace
}  // namespace tobrisk
