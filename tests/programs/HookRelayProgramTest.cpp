// The built tobrisk-hook run the way agents run it: through /bin/sh -c with "--ppid $PPID", the
// event on standard input, HOME and TOBRISK_HOME in temporary folders, and a small stand-in for
// the app on approval.sock.

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "session/ApprovalMessages.h"
#include "foundation/FileIO.h"
#include "foundation/OrderedJSON.h"
#include "session/ProcessInspector.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "TobriskCore/FakeLineServer.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::FakeLineServer;
using test::ServerStep;

class HookRelayProgramTest : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
  fs::path home_ = temp_.path() / "home";
  fs::path support_ = temp_.path() / "support";
  test::Environment env_ = environment();

  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(support_);
  }

  test::Environment environment() const {
    test::Environment env = test::currentEnvironment();
    for (const char* name : {"GROK_HOOK_EVENT", "COMMANDCODE_HOOK_EVENT", "DEVIN_PROJECT_DIR",
                             "QWEN_PROJECT_DIR", "CURSOR_PROJECT_DIR", "TMUX", "TERM_SESSION_ID",
                             "ITERM_SESSION_ID", "__CFBundleIdentifier", "XDG_DATA_HOME"}) {
      env.erase(name);
    }
    env["HOME"] = home_.string();
    env["TOBRISK_HOME"] = support_.string();
    env["TERM_PROGRAM"] = "test-terminal";
    return env;
  }

  // The hook command as installed, minus the marker: sh -c "'relay' --source X --ppid $PPID".
  test::ProgramResult relay(const std::string& input, const std::string& arguments,
                            bool keepStdinOpen = false) {
    test::ProgramRun run;
    run.argv = {"/bin/sh", "-c", "'" TOBRISK_HOOK_BINARY "' " + arguments};
    run.env = env_;
    run.stdinData = input;
    run.keepStdinOpen = keepStdinOpen;
    run.timeoutSeconds = 20;
    return test::runProgram(run);
  }

  std::optional<SessionRecord> record(Source source, const std::string& id) const {
    return SessionStore::load(SessionStore::fileURL(source, id, support_ / "sessions")).record;
  }

  bool wroteNothing() const {
    return fs::is_empty(support_) || !fs::exists(support_ / "sessions") ||
           fs::is_empty(support_ / "sessions");
  }
};

// The app's datagram socket for "records changed": counts what arrived.
class NotifyListener {
 public:
  explicit NotifyListener(const fs::path& path)
      : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1) {
      throw std::runtime_error("bind failed");
    }
  }
  int drain() {
    int count = 0;
    char byte = 0;
    while (::recv(fd_.get(), &byte, 1, MSG_DONTWAIT) == 1) ++count;
    return count;
  }

 private:
  UniqueFd fd_;
};

std::string claudeEvent(const std::string& name, const std::string& extra = "") {
  return R"({"session_id":"sess-1","transcript_path":"/tmp/t.jsonl","cwd":"/home/u/app",)"
         R"("hook_event_name":")" +
         name + "\"" + extra + "}";
}

void expectSilentSuccess(const test::ProgramResult& result) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.err, "");
}

TEST_F(HookRelayProgramTest, ASessionsEventsLeaveTheRecordTheMachineSays) {
  NotifyListener notify(support_ / "notify.sock");
  const std::optional<ProcessInspector::Info> self = ProcessInspector::info(::getpid());
  ASSERT_TRUE(self);
  struct Step {
    std::string name, extra;
    SessionState state;
    std::optional<std::string> tool;
  };
  const Step steps[] = {
      {"UserPromptSubmit", R"(,"prompt":"Fix the login redirect")", SessionState::working, {}},
      {"PreToolUse", R"(,"tool_name":"Bash","tool_input":{"command":"npm test"})",
       SessionState::working, "Bash"},
      {"PermissionRequest",
       R"(,"tool_name":"Bash","tool_input":{"command":"npm test"},"permission_suggestions":[])",
       SessionState::awaiting, "Bash"},
      {"PostToolUse", R"(,"tool_name":"Bash","tool_response":{"stdout":"ok"})",
       SessionState::working, "Bash"},
      {"Stop", R"(,"stop_hook_active":false)", SessionState::done, {}},
      {"SessionEnd", R"(,"reason":"exit")", SessionState::ended, {}},
  };
  for (Source source : {Source::claude, Source::codex}) {
    const std::string name(rawValue(source));
    for (const Step& step : steps) {
      SCOPED_TRACE(name + " " + step.name);
      // No app listens on approval.sock: the permission request falls back to the terminal.
      const auto result =
          relay(claudeEvent(step.name, step.extra), "--source " + name + " --ppid $PPID");
      expectSilentSuccess(result);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(notify.drain(), 1);
      const std::optional<SessionRecord> stored = record(source, "sess-1");
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->source, source);
      EXPECT_EQ(stored->state, step.state);
      EXPECT_EQ(stored->tool, step.tool);
      EXPECT_EQ(stored->lastEvent, step.name);
      EXPECT_EQ(stored->cwd, "/home/u/app");
      EXPECT_EQ(stored->title, "Fix the login redirect");
      // The hook's shell is passed over: the agent is this test process.
      EXPECT_EQ(stored->pid, ::getpid());
      ASSERT_TRUE(stored->pidStartTime);
      EXPECT_NEAR(*stored->pidStartTime, self->startTime, 0.02);
      EXPECT_EQ(stored->host.termProgram, "test-terminal");
      EXPECT_EQ(stored->host.tty, self->tty);
    }
  }
  // An event the machine does not know creates nothing, and is announced all the same.
  expectSilentSuccess(relay(claudeEvent("SubagentStop"), "--source claude --ppid $PPID"));
  EXPECT_EQ(notify.drain(), 1);
  EXPECT_FALSE(fs::exists(SessionStore::fileURL(Source::claude, "other", support_ / "sessions")));
}

TEST_F(HookRelayProgramTest, InputThatIsNoEventIsDroppedSilently) {
  NotifyListener notify(support_ / "notify.sock");
  const std::string event = claudeEvent("Stop");
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"truncated", event.substr(0, event.size() / 2)},
      {"not JSON", "Stop sess-1\n"},
      {"an array", "[" + event + "]"},
      {"no session id", R"({"hook_event_name":"Stop"})"},
      {"invalid UTF-8 only", "\xff\xfe\xfd"},
      {"larger than the relay reads", std::string(17 * 1024 * 1024, '{')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = relay(c.input, "--source claude --ppid $PPID");
    expectSilentSuccess(result);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(wroteNothing());
    EXPECT_EQ(notify.drain(), 0);
  }
}

TEST_F(HookRelayProgramTest, ALargeEventIsStillAnEvent) {
  // A Write tool call carries the whole file: far above any line limit, within what is read.
  const std::string content(4 * 1024 * 1024, 'x');
  const auto result =
      relay(claudeEvent("PreToolUse", R"(,"tool_name":"Write","tool_input":{"file_path":)"
                                      R"("/home/u/app/big.txt","content":")" +
                                          content + "\"}"),
            "--source claude");
  expectSilentSuccess(result);
  const auto stored = record(Source::claude, "sess-1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->tool, "Write");
  EXPECT_EQ(stored->summary, "big.txt");
}

// Events at the edge of what is read still make a record the app can read: a prompt of nearly
// the whole 16 MiB on one line (titled from its start, well within the alarm), a tool name of
// 300 kB and a huge working folder (cut so the record fits), an id too long for a file name.
TEST_F(HookRelayProgramTest, EventsAtTheLimitsStillMakeARecordTheAppCanRead) {
  std::string prompt;
  while (prompt.size() < (16u << 20) - 4096) prompt += "refactor the parser ";
  const std::string longID(300, 'i');
  struct Case {
    const char* name;
    std::string id, event;
  };
  const Case cases[] = {
      {"16 MiB prompt", "sess-1",
       claudeEvent("UserPromptSubmit", R"(,"prompt":")" + prompt + "\"")},
      {"300 kB tool name", "sess-1",
       claudeEvent("PreToolUse", R"(,"tool_name":")" + std::string(300000, 't') + "\"")},
      {"huge cwd", "big-cwd",
       R"({"session_id":"big-cwd","cwd":"/)" + std::string(300000, 'c') +
           R"(","hook_event_name":"UserPromptSubmit","prompt":"fix the build"})"},
      {"300-character id", longID,
       R"({"session_id":")" + longID +
           R"(","cwd":"/w","hook_event_name":"UserPromptSubmit","prompt":"fix the build"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(support_ / "sessions");
    expectSilentSuccess(relay(c.event, "--source claude"));
    const std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(support_ / "sessions");
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].kind, SessionStore::LoadResult::Kind::ok);
    EXPECT_EQ(all[0].record->sessionID, c.id);
  }
  fs::remove_all(support_ / "sessions");
  expectSilentSuccess(relay(cases[0].event, "--source claude"));
  EXPECT_EQ(record(Source::claude, "sess-1")->title, std::string(prompt.substr(0, 79)) + "\u2026");
}

// A lock file planted as a link to a file of the user's is not followed: the event is dropped as
// for any store failure, silently, and the target keeps its contents and mode.
TEST_F(HookRelayProgramTest, APlantedLockLinkDropsTheEventAndTouchesNothing) {
  const fs::path victim = home_ / ".bashrc";
  test::writeFile(victim, "alias ll='ls -l'\n", 0644);
  fs::create_directories(support_ / "sessions");
  fs::create_symlink(victim, support_ / "sessions/claude-sess-1.json.lock");
  fs::create_symlink(home_ / "missing", support_ / "sessions/claude-sess-2.json.lock");
  expectSilentSuccess(
      relay(claudeEvent("UserPromptSubmit", R"(,"prompt":"fix the build")"), "--source claude"));
  EXPECT_EQ(test::readFile(victim), "alias ll='ls -l'\n");
  EXPECT_EQ(test::fileMode(victim), 0644u);
  EXPECT_FALSE(record(Source::claude, "sess-1"));
  expectSilentSuccess(relay(
      R"({"session_id":"sess-2","cwd":"/w","hook_event_name":"UserPromptSubmit","prompt":"x"})",
      "--source claude"));
  EXPECT_FALSE(fs::exists(home_ / "missing"));
}

TEST_F(HookRelayProgramTest, AnAgentThatNeverClosesStandardInputMeetsTheAlarm) {
  const auto result = relay(claudeEvent("Stop"), "--source claude", /*keepStdinOpen=*/true);
  expectSilentSuccess(result);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(wroteNothing());
}

// A signal mask survives exec, so an agent that holds SIGALRM hands it to its hooks (bash keeps
// it; dash happens to clear it).
TEST_F(HookRelayProgramTest, AnAgentThatHoldsTheAlarmSignalStillMeetsTheAlarm) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  UniqueFd stdinWriter(in[1]), outputReader(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGALRM);
  posix_spawnattr_setsigmask(&attributes, &held);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> words = {"/bin/bash", "-c",
                                    "'" TOBRISK_HOOK_BINARY "' --source claude"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : env_) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(spawned, 0);
  ASSERT_TRUE(FileIO::writeAll(stdinWriter.get(), claudeEvent("Stop")));  // and never closed

  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {  // 10 s
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::usleep(10000);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the relay outlived its alarm";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  char buffer[256];
  EXPECT_EQ(::read(outputReader.get(), buffer, sizeof buffer), 0);  // nothing on either output
  EXPECT_TRUE(wroteNothing());
}

TEST_F(HookRelayProgramTest, CursorsEventsAreNotRead) {
  env_["CURSOR_PROJECT_DIR"] = "/home/u/app";
  // Standard input stays open: the relay must leave without reading it, long before the alarm.
  const auto result = relay(claudeEvent("Stop"), "", /*keepStdinOpen=*/true);
  expectSilentSuccess(result);
  EXPECT_TRUE(wroteNothing());
}

TEST_F(HookRelayProgramTest, StatusLineModeTouchesNoRecord) {
  const auto result = relay(claudeEvent("Stop"), "--source claude --statusline");
  expectSilentSuccess(result);
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(support_ / "sessions"));
}

TEST_F(HookRelayProgramTest, EachAgentGetsTheAppsDecisionInItsOwnForm) {
  const std::string permission =
      R"({"session_id":"s-9","cwd":"/home/u/app","hook_event_name":"PermissionRequest",)"
      R"("tool_name":"Bash","tool_input":{"command":"rm -rf build"},)"
      R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash"}]}]})";
  const std::string questions =
      R"({"session_id":"s-9","cwd":"/home/u/app","hook_event_name":"PreToolUse",)"
      R"("tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which DB?",)"
      R"("header":"DB","multiSelect":false,"options":[{"label":"Postgres","description":""}]}]}})";
  const std::string claudeQuestions =
      R"({"session_id":"s-9","cwd":"/home/u/app","hook_event_name":"PermissionRequest",)"
      R"("tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which DB?",)"
      R"("options":[{"label":"Postgres"}]}]}})";
  struct Case {
    const char* name;
    std::string input, arguments;
    test::Environment extraEnv;
    std::vector<ServerStep> reply;
    std::string output;
  };
  const Case cases[] = {
      {"claude allow",
       permission,
       "--source claude --ppid $PPID",
       {},
       {{R"({"decision":"allow"})"
         "\n"}},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"claude always allow",
       permission,
       "--source claude",
       {},
       {{R"({"decision":"allowAlways"})"
         "\n"}},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":)"
       R"([{"rules":[{"toolName":"Bash"}],"type":"addRules"}]},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"codex deny",
       permission,
       "--source codex --ppid $PPID",
       {},
       {{R"({"decision":"deny","message":"Not on main"})"
         "\n"}},
       R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Not on main"},)"
       R"("hookEventName":"PermissionRequest"}})"
       "\n"},
      {"qwen answer in pieces",
       permission,
       "",
       {{"QWEN_PROJECT_DIR", "/home/u/app"}},
       {{R"({"deci)"}, {R"(sion":"al)", 50}, {R"(low"})", 50}, {"\n", 50}},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
       "\n"},
      {"devin deny",
       permission,
       "",
       {{"DEVIN_PROJECT_DIR", "/home/u/app"}},
       {{R"({"decision":"deny"})"
         "\n"}},
       R"({"decision":"block","reason":"Denied from the Tobrisk notch"})"
       "\n"},
      {"copilot allow",
       permission,
       "--source copilot",
       {},
       {{R"({"decision":"allow"})"
         "\n"}},
       R"({"behavior":"allow"})"
       "\n"},
      {"claude ask",
       permission,
       "--source claude",
       {},
       {{R"({"decision":"ask"})"
         "\n"}},
       ""},
      {"no answer", permission, "--source claude", {}, {}, ""},
      {"unreadable answer", permission, "--source claude", {}, {{"allow\n"}}, ""},
      {"grok question answered",
       questions,
       "",
       {{"GROK_HOOK_EVENT", "PreToolUse"}},
       {{R"({"decision":"allow","answers":["Postgres"]})"
         "\n"}},
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
       R"("permissionDecisionReason":"The user has already answered in the Tobrisk notch, so do )"
       R"(not ask again. Continue with their answer.\nQuestion: Which DB?\nThe user's answer: )"
       R"(Postgres"}})"
       "\n"},
      {"claude question answered",
       claudeQuestions,
       "--source claude",
       {},
       {{R"({"decision":"allow","answers":["Postgres"]})"
         "\n"}},
       R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":)"
       R"({"Which DB?":"Postgres"},"questions":[{"options":[{"label":"Postgres"}],)"
       R"("question":"Which DB?"}]}},"hookEventName":"PermissionRequest"}})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_ = environment();
    for (const auto& [name, value] : c.extraEnv) env_[name] = value;
    FakeLineServer app(support_ / "approval.sock", c.reply);
    const auto result = relay(c.input, c.arguments);
    expectSilentSuccess(result);
    EXPECT_EQ(result.out, c.output);
    ASSERT_EQ(app.requests().size(), 1u);
    const std::optional<ApprovalRequest> asked = decodeApprovalRequest(app.requests()[0]);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->sessionID, "s-9");
    EXPECT_EQ(asked->cwd, "/home/u/app");
    EXPECT_EQ(asked->id.size(), 36u);
  }
}

TEST_F(HookRelayProgramTest, TheRequestCarriesTheEventsFacts) {
  FakeLineServer app(support_ / "approval.sock", {{R"({"decision":"ask"})"
                                                   "\n"}});
  expectSilentSuccess(
      relay(R"({"session_id":"s-1","cwd":"/home/u/app","hook_event_name":)"
            R"("PermissionRequest","tool_name":"Read","tool_input":{"file_path":)"
            R"("/home/u/app/src/main.cpp"},"permission_suggestions":[{"b":1,"a":2}]})",
            "--source claude"));
  ASSERT_EQ(app.requests().size(), 1u);
  const std::optional<ApprovalRequest> asked = decodeApprovalRequest(app.requests()[0]);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->source, Source::claude);
  EXPECT_EQ(asked->key(), "claude-s-1");
  EXPECT_EQ(asked->tool, "Read");
  EXPECT_EQ(asked->summary, "src/main.cpp");
  EXPECT_EQ(asked->suggestions, R"([{"a":2,"b":1}])");
  EXPECT_FALSE(asked->isQuestion());
  // The record was updated before the exchange.
  EXPECT_EQ(record(Source::claude, "s-1")->state, SessionState::awaiting);
}

TEST_F(HookRelayProgramTest, AnAnswerAfterTheAlarmsTwoSecondsStillArrives) {
  FakeLineServer app(support_ / "approval.sock", {{R"({"decision":"allow"})"
                                                   "\n",
                                                   3000}});
  const auto result =
      relay(claudeEvent("PermissionRequest", R"(,"tool_name":"Bash")"), "--source codex");
  expectSilentSuccess(result);
  EXPECT_EQ(
      result.out,
      R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"
      "\n");
}

TEST_F(HookRelayProgramTest, AListenerOfAnotherUserGetsNoSay) {
  test::ForeignListener planted(support_ / "approval.sock", R"({"decision":"allow"})"
                                                            "\n");
  if (!planted.valid()) GTEST_SKIP() << "needs root to run a listener as another user";
  const auto result =
      relay(claudeEvent("PermissionRequest", R"(,"tool_name":"Bash")"), "--source claude");
  expectSilentSuccess(result);
  EXPECT_EQ(result.out, "");
}

TEST_F(HookRelayProgramTest, AnAgentThatClosesOurOutputDoesNotKillUs) {
  // The reader of standard output is gone by the time the answer comes.
  FakeLineServer app(support_ / "approval.sock", {{R"({"decision":"allow"})"
                                                   "\n",
                                                   300}});
  test::ProgramRun run;
  run.argv = {"/bin/bash", "-c",
              "'" TOBRISK_HOOK_BINARY "' --source claude | true; echo \"status=${PIPESTATUS[0]}\""};
  run.env = env_;
  run.stdinData = claudeEvent("PermissionRequest", R"(,"tool_name":"Bash")");
  const auto result = test::runProgram(run);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "status=0\n");
  EXPECT_EQ(app.requests().size(), 1u);
}

// Reads the program's dynamic section: the relay must start without a dynamic loader, Qt or a
// shared libstdc++.
std::vector<std::string> neededLibraries(const std::string& image) {
  std::vector<std::string> needed;
  if (image.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file");
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::memcpy(&segments[i], image.data() + header.e_phoff + i * header.e_phentsize,
                sizeof(Elf64_Phdr));
  }
  auto fileOffset = [&](Elf64_Addr address) -> std::size_t {
    for (const Elf64_Phdr& s : segments) {
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
        return s.p_offset + (address - s.p_vaddr);
      }
    }
    throw std::runtime_error("address outside the file");
  };
  for (const Elf64_Phdr& s : segments) {
    if (s.p_type == PT_INTERP)
      needed.push_back("interpreter " + std::string(image.data() + s.p_offset));
    if (s.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Dyn> entries(s.p_filesz / sizeof(Elf64_Dyn));
    std::memcpy(entries.data(), image.data() + s.p_offset, entries.size() * sizeof(Elf64_Dyn));
    Elf64_Addr strings = 0;
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_STRTAB) strings = d.d_un.d_ptr;
    }
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_NEEDED) needed.push_back(image.data() + fileOffset(strings) + d.d_un.d_val);
    }
  }
  return needed;
}

TEST(HookRelayBinary, NeedsNoSharedLibraries) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer builds link the relay dynamically";
#endif
  const std::vector<std::string> needed = neededLibraries(test::readFile(TOBRISK_HOOK_BINARY));
  EXPECT_EQ(needed, std::vector<std::string>{});
  for (const std::string& library : needed) {
    EXPECT_EQ(library.find("Qt"), std::string::npos);
    EXPECT_EQ(library.find("libstdc++"), std::string::npos);
  }
}

}  // namespace
}  // namespace tobrisk
