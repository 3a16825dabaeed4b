#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HookTestHome.h"
#include "foundation/OrderedJSON.h"
#include "installers/PiInstaller.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using HookInstaller::Status;

class PiInstallerTest : public test::HookTestHome {
 protected:
  const HookTarget pi_ = HookTarget::pi();
};

TEST(PiExtension, TheRelayPathIsOneJavaScriptStringWhateverItHolds) {
  struct Case {
    std::string path, literal;
  };
  const Case cases[] = {
      {"/Users/a/tobrisk-hook", R"("/Users/a/tobrisk-hook")"},
      {R"(/a"b\c)", R"("/a\"b\\c")"},
      {"/x\n\r\t\x01y", R"("/x\n\r\t\x01y")"},
      {"/l\u2028s\u2029p/é", R"("/l\u2028s\u2029p/é")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HookInstaller::javaScriptQuoted(c.path), c.literal);
    EXPECT_NE(HookInstaller::piExtensionText(c.path).find("const HOOK = " + c.literal + ";\n"),
              std::string::npos);
  }
  EXPECT_TRUE(HookInstaller::piExtensionText("/h").starts_with("// tobrisk-managed"));
}

TEST_F(PiInstallerTest, StatusInstallAndUninstallOfTheSystemsOwnFile) {
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::notInstalled());
  HookInstaller::install(pi_, relay_);
  EXPECT_EQ(test::readFile(pi_.fileURL), HookInstaller::piExtensionText(relay_));
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::installed());
  EXPECT_EQ(HookInstaller::status(pi_, temp_.path() / "moved" / "tobrisk-hook"), Status::stale());
  test::writeFile(pi_.fileURL, HookInstaller::piExtensionText(relay_) + "// edited\n");
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::stale());
  HookInstaller::install(pi_, relay_);
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::installed());
  EXPECT_TRUE(backups().empty());
  HookInstaller::uninstall(pi_);
  EXPECT_FALSE(fs::exists(pi_.fileURL));
  EXPECT_NO_THROW(HookInstaller::uninstall(pi_));
}

// The form written before relays were queued per session: still the system's own, stale, so the
// launch repair rewrites it; and removed like the current one.
TEST_F(PiInstallerTest, TheEarlierUnorderedExtensionIsUpgradedAndRemoved) {
  std::string earlier = corpus("pi-extension-unordered.ts");
  ASSERT_NE(earlier.find("@HOOK@"), std::string::npos);
  earlier.replace(earlier.find("@HOOK@"), 6, HookInstaller::javaScriptQuoted(relay_.string()));
  test::writeFile(pi_.fileURL, earlier);
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::stale());
  HookInstaller::install(pi_, relay_);
  EXPECT_EQ(test::readFile(pi_.fileURL), HookInstaller::piExtensionText(relay_));
  EXPECT_EQ(HookInstaller::status(pi_, relay_), Status::installed());

  test::writeFile(pi_.fileURL, earlier);
  HookInstaller::uninstall(pi_);
  EXPECT_FALSE(fs::exists(pi_.fileURL));
}

TEST_F(PiInstallerTest, SomeoneElsesFileIsNeverOverwrittenOrDeleted) {
  for (const std::string text : {"export default function (pi) {}\n", "// \xff\n"}) {
    SCOPED_TRACE(text);
    test::writeFile(pi_.fileURL, text);
    Status status = HookInstaller::status(pi_, relay_);
    EXPECT_EQ(status.kind, Status::Kind::unreadable);
    try {
      HookInstaller::install(pi_, relay_);
      ADD_FAILURE() << "overwritten";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                pi_.fileURL.string() + " already exists and was not written by Tobrisk.");
    }
    HookInstaller::uninstall(pi_);
    EXPECT_EQ(test::readFile(pi_.fileURL), text);
  }
  test::writeFile(pi_.fileURL, "export default function (pi) {}\n");
  EXPECT_EQ(HookInstaller::status(pi_, relay_),
            Status::unreadable("tobrisk.ts exists and is not Tobrisk's"));
}

// The module really runs: loaded by node with a stand-in for pi, it starts the relay for each
// event with the payload on standard input.
TEST_F(PiInstallerTest, TheExtensionStartsTheRelayWithEachEvent) {
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "node is not installed";
  const fs::path calls = temp_.path() / "calls";
  fs::create_directories(calls);
  const fs::path relay = temp_.path() / "it's a \"relay\"" / "tobrisk-hook";
  test::writeFile(
      relay,
      "#!/bin/sh\nout=\"" + calls.string() +
          "/$$\"\n{ printf '%s\\n' \"$@\" \"managed=$TOBRISK_MANAGED\"; cat; } > \"$out.tmp\"\n"
          "mv \"$out.tmp\" \"$out\"\n",
      0755);
  HookInstaller::install(pi_, relay);
  // node reads .ts only through pi's loader; the module is plain JavaScript.
  fs::copy_file(pi_.fileURL, temp_.path() / "tobrisk.mjs");
  test::writeFile(temp_.path() / "run.mjs", R"JS(
import extension from "./tobrisk.mjs";
const handlers = {};
extension({ on: (name, handler) => { handlers[name] = handler; } });
const ctx = { cwd: "/work/p", sessionManager: { getSessionFile: () => "/s/abc.jsonl" } };
await handlers.session_start({}, ctx);
await handlers.before_agent_start({}, ctx);
await handlers.before_agent_start({ prompt: "fix it" }, ctx);
await handlers.tool_call({ toolName: "bash", input: { command: "ls" } }, ctx);
await handlers.tool_result({ toolName: "bash" }, {});
console.log(Object.keys(handlers).sort().join(","));
)JS");
  test::ProgramRun run;
  run.argv = {"/usr/bin/node", (temp_.path() / "run.mjs").string()};
  run.cwd = temp_.path();
  test::ProgramResult result = test::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "agent_end,agent_start,before_agent_start,session_shutdown,session_start,tool_call,"
            "tool_result\n");

  std::vector<std::string> seen;
  for (int i = 0; i < 500 && seen.size() < 4; ++i) {
    seen.clear();
    for (const auto& entry : fs::directory_iterator(calls)) {
      if (entry.path().extension() != ".tmp") seen.push_back(test::readFile(entry.path()));
    }
    if (seen.size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(seen.size(), 4u);
  std::vector<std::string> payloads;
  for (const std::string& call : seen) {
    std::string head = "--source\npi\n--ppid\n";
    ASSERT_TRUE(call.starts_with(head)) << call;
    std::size_t managed = call.find("\nmanaged=1\n");
    ASSERT_NE(managed, std::string::npos) << call;
    payloads.push_back(OrderedJSON::compact(OrderedJSON::parse(call.substr(managed + 11)), true));
  }
  std::sort(payloads.begin(), payloads.end());
  // Without a session file and a folder: the process id and pi's own working folder.
  EXPECT_TRUE(payloads[0].starts_with(R"({"cwd":")" + temp_.path().string() +
                                      R"(","hook_event_name":"PostToolUse","session_id":"pid-)"))
      << payloads[0];
  EXPECT_EQ(payloads[1], R"({"cwd":"/work/p","hook_event_name":"PreToolUse","session_id":"abc",)"
                         R"("tool_input":{"command":"ls"},"tool_name":"bash"})");
  EXPECT_EQ(payloads[2],
            R"({"cwd":"/work/p","hook_event_name":"SessionStart","session_id":"abc"})");
  EXPECT_EQ(payloads[3],
            R"({"cwd":"/work/p","hook_event_name":"UserPromptSubmit","prompt":"fix it",)"
            R"("session_id":"abc"})");
}

// pi must never fall over the extension: a relay that is missing, or not a program, only means
// no reports; every handler still returns, nothing is thrown or left rejected.
TEST_F(PiInstallerTest, ARelayThatCannotStartNeverTroublesPi) {
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "node is not installed";
  fs::create_directories(temp_.path() / "a folder");
  for (const fs::path& relay :
       {temp_.path() / "missing" / "tobrisk-hook", temp_.path() / "a folder"}) {
    SCOPED_TRACE(relay.string());
    test::writeFile(temp_.path() / "tobrisk.mjs", HookInstaller::piExtensionText(relay));
    test::writeFile(temp_.path() / "run.mjs", R"JS(
import extension from "./tobrisk.mjs";
process.on("unhandledRejection", () => { console.log("rejected"); process.exitCode = 3; });
const handlers = {};
extension({ on: (name, handler) => { handlers[name] = handler; } });
const ctx = { cwd: "/work/p", sessionManager: { getSessionFile: () => { throw new Error("x"); } } };
for (const name of ["session_start", "before_agent_start", "agent_start", "tool_call",
                    "tool_result", "agent_end", "session_shutdown"]) {
  await handlers[name]({ prompt: "p", toolName: "bash" }, ctx);
}
console.log("done");
)JS");
    test::ProgramRun run;
    run.argv = {"/usr/bin/node", (temp_.path() / "run.mjs").string()};
    run.cwd = temp_.path();
    test::ProgramResult result = test::runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace tobrisk
