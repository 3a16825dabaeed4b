// The built `tobrisk` run from outside, as users, scripts and zsh run it: HOME and TOBRISK_HOME in
// temporary folders, real child processes and signals, and a small fake app on alert.sock.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <thread>

#include "tools/CommandLineTool.h"
#include "session/SessionStore.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::ScopedTempDir;

const std::string cli = TOBRISK_CLI_BINARY;

// A home and a support folder of their own, and the environment the tool runs with.
class CliTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  fs::path home = dir.path() / "home";
  fs::path support = dir.path() / "support";

  void SetUp() override { fs::create_directories(home); }

  test::Environment environment() const {
    return {{"HOME", home.string()},
            {"TOBRISK_HOME", support.string()},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"LC_ALL", "C"}};
  }

  ProgramResult tool(std::vector<std::string> words, double timeout = 30) const {
    words.insert(words.begin(), cli);
    test::ProgramRun run;
    run.argv = std::move(words);
    run.env = environment();
    run.cwd = dir.path();
    run.timeoutSeconds = timeout;
    return test::runProgram(run);
  }

  // The one record of a run; fails the test when there is not exactly one.
  SessionRecord runRecord() const {
    std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(support / "sessions");
    EXPECT_EQ(all.size(), 1u);
    if (all.size() != 1 || !all[0].record) return SessionRecord();
    return *all[0].record;
  }
};

// ---- dispatch and usage

TEST_F(CliTest, UsageErrorsPrintTheUsageTextAndExit3) {
  EXPECT_EQ(CommandLineTool::usageText.size(), 167u);
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"help"}, {"Run"}, {"run"}, {"run", "--"}, {"Alert"}}) {
    SCOPED_TRACE(words.empty() ? "(none)" : words.back());
    ProgramResult r = tool(words);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, CommandLineTool::usageText);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(support / "sessions"));
}

TEST_F(CliTest, OnlyTheFirstDoubleDashIsRemoved) {
  ProgramResult r = tool({"run", "--", "--", "ls"});
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_EQ(r.err, "tobrisk: --: No such file or directory\n");
}

TEST_F(CliTest, ShellIsSilentAndAlwaysSucceeds) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"shell"}, {"shell", "begin"}, {"shell", "start"},
           {"shell", "end", "--pid", "x", "--start", "1", "--", "make"}}) {
    SCOPED_TRACE(words.back());
    ProgramResult r = tool(words);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

TEST_F(CliTest, ShellEndOfAFailedPushWritesTheShellsRecord) {
  const std::string pid = std::to_string(::getpid());  // a live process stands in for the shell
  ProgramResult r = tool({"shell", "end", "--pid", pid, "--start", "1700000000", "--exit", "1",
                          "--cwd", "/repo", "--", "git push"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  SessionStore::LoadResult loaded =
      SessionStore::load(support / "sessions" / ("build-sh-" + pid + ".json"));
  ASSERT_TRUE(loaded.record);
  EXPECT_EQ(loaded.record->state, SessionState::failed);
  EXPECT_EQ(loaded.record->detail, "git push");
  EXPECT_EQ(loaded.record->pid, ::getpid());
  EXPECT_EQ(test::fileMode(support / "sessions" / ("build-sh-" + pid + ".json")), 0600u);
}

// ---- alert

// The app's end of alert.sock: accepts one connection, reads the request line and answers as
// told. Runs on its own thread for the life of the object.
class FakeAlertApp {
 public:
  enum class Behaviour { reply, silent, closeEarly };

  FakeAlertApp(const fs::path& socketPath, Behaviour behaviour, std::string reply = "")
      : path_(socketPath), behaviour_(behaviour), reply_(std::move(reply)) {
    fs::create_directories(socketPath.parent_path());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == -1 ||
        ::listen(listener_, 4) == -1)
      throw std::runtime_error("cannot listen on " + socketPath.string());
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeAlertApp() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  FakeAlertApp(const FakeAlertApp&) = delete;
  FakeAlertApp& operator=(const FakeAlertApp&) = delete;

  int connections() const { return connections_; }
  std::string request() const {
    std::lock_guard<std::mutex> guard(lock_);
    return request_;
  }

 private:
  void serve() {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client == -1) return;
    ++connections_;
    std::string line;
    char buffer[1024];
    while (line.find('\n') == std::string::npos) {
      ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      request_ = line;
    }
    if (behaviour_ == Behaviour::reply) {
      ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    } else if (behaviour_ == Behaviour::silent) {
      while (::read(client, buffer, sizeof buffer) > 0) {  // until the tool gives up
      }
    }
    ::close(client);
  }

  fs::path path_;
  Behaviour behaviour_;
  std::string reply_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::string request_;
};

TEST_F(CliTest, AlertRefusalsAreReportedBeforeAnythingIsSent) {
  FakeAlertApp app(support / "alert.sock", FakeAlertApp::Behaviour::reply, "{\"status\":\"ok\"}\n");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string dotDot = "--open=" + home.string() + "/../x";
  std::string heavyBody;
  for (int i = 0; i < 80; ++i) {
    heavyBody += "e";
    for (int j = 0; j < 60; ++j) heavyBody += "\u0301";
  }
  const Case cases[] = {
      {{}, "title is required (1 to 16 characters)"},
      {{"--title", " \t"}, "title is required (1 to 16 characters)"},
      {{"--title", "seventeen chars!!"}, "title is longer than 16 characters"},
      {{"--title=A", "--body", std::string(81, 'b')}, "body is longer than 80 characters"},
      {{"--title=A", "--level", "warn", "--ttl", "x"}, "level must be info, action or fail"},
      {{"--title=A", "--ttl", "86401"}, "ttl must be 0 to 86400 seconds"},
      {{"--title=A", "--id="}, "id must be 1 to 64 letters, digits or . _ : -"},
      {{"--title=A", "--open", "file://server/x"}, "open is not a local file URL"},
      {{"--title=A", "--open", "ftp://a/b"}, "open must be a local path, not a URL"},
      {{"--title=A", "--open", "~/x"}, "open must be an absolute path"},
      {{"--title=A", dotDot}, "open must not contain .."},
      {{"--title=A", "--open", "/etc/hosts"}, "open must be under your home folder or /tmp"},
      {{"tobrisk://alert?title=Hi"}, "unexpected argument tobrisk://alert?title=Hi"},
      {{"--title=A", "--color"}, "--color needs a value"},
      {{"--title=A", "--color", "red"}, "unknown option --color"},
      // 80 characters, but each of them a letter with 60 combining accents: too long a line.
      {{"--title=A", "--body", heavyBody}, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> words = {"alert"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ProgramResult r = tool(words);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "tobrisk: refused: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(app.connections(), 0);
}

TEST_F(CliTest, AlertWithoutTheAppReportsNotRunning) {
  ProgramResult r = tool({"alert", "--title", "Build done"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "tobrisk: Tobrisk is not running\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, AlertOutcomesFromTheAppSetTheExitStatus) {
  using B = FakeAlertApp::Behaviour;
  struct Case {
    B behaviour;
    std::string reply;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {B::reply, "{\"status\":\"ok\"}\n", 0, ""},
      {B::reply, "{\"status\":\"disabled\"}\n", 2,
       "tobrisk: External alerts are switched off in Tobrisk's settings\n"},
      {B::reply, "{\"status\":\"rejected\",\"message\":\"too many alerts\"}\n", 3,
       "tobrisk: refused: too many alerts\n"},
      {B::reply, "{\"status\":\"failed\",\"message\":\"no screen\"}\n", 4, "tobrisk: no screen\n"},
      {B::reply, "not json\n", 4, "tobrisk: unexpected answer\n"},
      {B::closeEarly, "", 1, "tobrisk: Tobrisk is not running\n"},
      {B::silent, "", 4, "tobrisk: Tobrisk did not answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply + c.err);
    FakeAlertApp app(support / "alert.sock", c.behaviour, c.reply);
    ProgramResult r =
        tool({"alert", "--title", "Deploy", "--body=shipped", "--level", "ACTION", "--ttl", "9"});
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(app.connections(), 1);
    EXPECT_EQ(app.request(),
              "{\"title\":\"Deploy\",\"body\":\"shipped\",\"level\":\"action\",\"ttl\":9}\n");
  }
}

// ---- run

TEST_F(CliTest, RunOfASucceedingCommandEndsDone) {
  ProgramResult r = tool({"run", "true"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  SessionRecord record = runRecord();
  EXPECT_EQ(record.source, Source::build);
  EXPECT_TRUE(record.sessionID.starts_with("run-"));
  EXPECT_EQ(record.sessionID.size(), 12u);
  EXPECT_EQ(record.sessionID.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(record.state, SessionState::done);
  EXPECT_EQ(record.summary, "true");
  EXPECT_EQ(record.tool, "true");
  EXPECT_FALSE(record.detail);
  EXPECT_EQ(record.exitCode, 0);
  EXPECT_EQ(record.lastEvent, "exit");
  EXPECT_FALSE(record.pid);
  EXPECT_FALSE(record.pidStartTime);
  EXPECT_EQ(record.cwd, dir.path().string());
  EXPECT_EQ(record.logPath, (support / "logs" / (record.sessionID + ".log")).string());
  ASSERT_TRUE(record.turnStartedAt);
  EXPECT_LE(*record.turnStartedAt, record.stateSince);
  EXPECT_EQ(test::fileMode(*record.logPath), 0600u);
}

TEST_F(CliTest, RunOfAFailingCommandEndsFailedWithItsStatus) {
  ProgramResult r = tool({"run", "false"});
  EXPECT_EQ(r.exitCode, 1);
  SessionRecord record = runRecord();
  EXPECT_EQ(record.state, SessionState::failed);
  EXPECT_EQ(record.summary, "exit 1");
  EXPECT_EQ(record.detail, "false");
  EXPECT_EQ(record.exitCode, 1);
}

TEST_F(CliTest, RunPassesOutputThroughLogsItAndPicksTheErrorLine) {
  ProgramResult r = tool({"run", "--", "sh", "-c",
                          "echo compiling; echo 'error: boom' >&2; printf 'no newline'; exit 2"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "compiling\nno newline");
  EXPECT_EQ(r.err, "error: boom\n");
  SessionRecord record = runRecord();
  EXPECT_EQ(record.state, SessionState::failed);
  EXPECT_EQ(record.summary, "error: boom");
  EXPECT_EQ(record.detail, "sh -c echo compiling; echo 'error: boom' >&2; printf 'no newline'; exit 2");
  EXPECT_EQ(record.tool, "sh");
  EXPECT_EQ(record.exitCode, 2);
  ASSERT_TRUE(record.logPath);
  std::string log = test::readFile(*record.logPath);
  EXPECT_NE(log.find("compiling\n"), std::string::npos);
  EXPECT_NE(log.find("error: boom\n"), std::string::npos);
  EXPECT_NE(log.find("no newline"), std::string::npos);
  EXPECT_EQ(log.size(), std::string("compiling\nerror: boom\nno newline").size());
}

TEST_F(CliTest, OutputWithoutALineFeedIsStillScanned) {
  ProgramResult r = tool({"run", "sh", "-c", "printf 'fatal: disk full'; exit 3"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(runRecord().summary, "fatal: disk full");
}

TEST_F(CliTest, ACommandThatCannotStartExits127AndStoresNoSecret) {
  ProgramResult r = tool({"run", "TOKEN=hunter2hunter2", "make"});
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_EQ(r.err, "tobrisk: TOKEN=hunter2hunter2: No such file or directory\n");
  SessionRecord record = runRecord();
  EXPECT_EQ(record.state, SessionState::failed);
  EXPECT_EQ(record.exitCode, 127);
  EXPECT_EQ(record.lastEvent, "exit");
  EXPECT_FALSE(record.pid);
  ASSERT_TRUE(record.summary);
  EXPECT_NE(record.summary->find("No such file or directory"), std::string::npos);
  std::string file = test::readFile(SessionStore::fileURL(Source::build, record.sessionID,
                                                          support / "sessions"));
  EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
  ASSERT_TRUE(record.logPath);
  EXPECT_EQ(test::readFile(*record.logPath), "");

  ProgramResult missing = tool({"run", "no-such-program-here"});
  EXPECT_EQ(missing.exitCode, 127);
  EXPECT_EQ(missing.err, "tobrisk: no-such-program-here: No such file or directory\n");
}

TEST_F(CliTest, SecretsInArgumentsStayOutOfTheRecord) {
  ProgramResult r = tool({"run", "sh", "-c", "exit 4", "--password=hunter2hunter2"});
  EXPECT_EQ(r.exitCode, 4);
  SessionRecord record = runRecord();
  ASSERT_TRUE(record.detail);
  EXPECT_EQ(record.detail->find("hunter2"), std::string::npos);
}

TEST_F(CliTest, AFolderNameThatIsNotUTF8StillGivesAReadableRecord) {
  const fs::path folder = dir.path() / "caf\xE9";
  fs::create_directories(folder);
  test::ProgramRun run;
  run.argv = {cli, "run", "true"};
  run.env = environment();
  run.cwd = folder;
  EXPECT_EQ(test::runProgram(run).exitCode, 0);
  EXPECT_EQ(runRecord().cwd, (dir.path() / "caf\uFFFD").string());
}

TEST_F(CliTest, RunWaitsForABackgroundProcessThatHoldsTheOutput) {
  ProgramResult r = tool({"run", "sh", "-c", "(sleep 1; echo late) & echo early"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "early\nlate\n");
}

// A tool started in its own process group, read while it runs, so a test can signal it (or the
// whole group, as a terminal does) at the moment the command is known to run.
class RunningTool {
 public:
  // The tool starts as a program that ignores the `ignored` signals would start it.
  RunningTool(const std::vector<std::string>& words, const test::Environment& env,
              const fs::path& cwd, const std::vector<int>& ignored = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) == -1) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of ours or our parent's
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    for (int signal : ignored) sigdelset(&all, signal);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> argv = {cli};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    std::vector<struct sigaction> old(ignored.size());
    for (std::size_t i = 0; i < ignored.size(); ++i) ::sigaction(ignored[i], &ignore, &old[i]);
    int rc = posix_spawn(&pid_, cli.c_str(), &actions, &attr, args.data(), envp.data());
    for (std::size_t i = 0; i < ignored.size(); ++i) ::sigaction(ignored[i], &old[i], nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn failed");
  }
  ~RunningTool() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  // Reads standard output to its end (at most 20 s).
  void readToEnd() { readUntil(std::string(1, '\0')); }
  // Reads standard output until it holds `text`; false at end of output or after 20 s.
  bool readUntil(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }

  // The raw wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

TEST_F(CliTest, TheCommandGetsDefaultSignalsAnEmptyMaskAndNoDescriptorOfTheTool) {
  RunningTool grep({"run", "grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, environment(),
                   dir.path(), {SIGPIPE});
  grep.readToEnd();
  EXPECT_EQ(grep.wait(), 0);
  const std::string& out = grep.output();
  EXPECT_NE(out.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out;
  std::size_t ign = out.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << out;
  unsigned long long ignored = std::stoull(out.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out;
  EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << out;

  // Started with the standard three alone, the tool must hand the command nothing more: ls then
  // lists those and the one it reads the folder with.
  RunningTool ls({"run", "ls", "-l", "/proc/self/fd"}, environment(), dir.path());
  ls.readToEnd();
  EXPECT_EQ(ls.wait(), 0);
  std::istringstream lines(ls.output());
  std::string line;
  int descriptors = 0;
  while (std::getline(lines, line)) {
    std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::size_t space = line.rfind(' ', arrow - 1);
    int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    ++descriptors;
    if (fd > 2) {
      EXPECT_TRUE(line.substr(arrow + 4).starts_with("/proc/")) << line;
    }
  }
  EXPECT_EQ(descriptors, 4) << ls.output();
}

// A caller that ignores SIGCHLD (some daemons and runners leave it so) would have the kernel reap
// the command, and a failed command would read as a success.
TEST_F(CliTest, ACallerThatIgnoresChildSignalsStillGetsTheCommandsStatus) {
  RunningTool running({"run", "sh", "-c", "exit 3"}, environment(), dir.path(), {SIGCHLD});
  running.readToEnd();
  int status = running.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  SessionRecord record = runRecord();
  EXPECT_EQ(record.state, SessionState::failed);
  EXPECT_EQ(record.exitCode, 3);
}

// Whether the process has set SIGINT to be ignored, waiting up to 20 s for it.
bool ignoresInterrupts(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::string status = test::readFile("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("SigIgn:\t");
    if (at != std::string::npos &&
        (std::stoull(status.substr(at + 8, 16), nullptr, 16) & (1ull << (SIGINT - 1))) != 0)
      return true;
    ::usleep(10000);
  }
  return false;
}

TEST_F(CliTest, SignalsEndTheCommandAndTheToolReportsHow) {
  struct Case {
    std::string name;
    std::function<void(RunningTool&, pid_t child)> send;
    int status;
    SessionState state;
  };
  const Case cases[] = {
      {"terminate forwarded", [](RunningTool& t, pid_t) { ::kill(t.pid(), SIGTERM); }, 143,
       SessionState::ended},
      {"hang-up forwarded", [](RunningTool& t, pid_t) { ::kill(t.pid(), SIGHUP); }, 129,
       SessionState::failed},
      {"interrupt key", [](RunningTool& t, pid_t) { ::kill(-t.pid(), SIGINT); }, 130,
       SessionState::ended},
      {"kill of the command", [](RunningTool&, pid_t child) { ::kill(child, SIGKILL); }, 137,
       SessionState::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(support / "sessions");
    RunningTool running({"run", "sh", "-c", "echo ready $$; exec sleep 60"}, environment(),
                        dir.path());
    // The line arrives while the command still runs: output passes through live.
    ASSERT_TRUE(running.readUntil("\n")) << running.output();
    pid_t child = std::stoi(running.output().substr(6));
    SessionRecord working = runRecord();
    EXPECT_EQ(working.state, SessionState::working);
    EXPECT_EQ(working.lastEvent, "start");
    EXPECT_EQ(working.pid, running.pid());
    EXPECT_TRUE(working.pidStartTime);

    // The tool ignores interrupts only once the command runs; wait until it does.
    ASSERT_TRUE(ignoresInterrupts(running.pid()));
    c.send(running, child);
    int status = running.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "the tool itself died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    SessionRecord ended = runRecord();
    EXPECT_EQ(ended.state, c.state);
    EXPECT_EQ(ended.exitCode, c.status);
    EXPECT_EQ(ended.summary, "ready " + std::to_string(child));  // the last line it wrote
    EXPECT_FALSE(ended.pid);
  }
}

TEST_F(CliTest, ACommandThatExitsWith130Or143ByItselfCountsAsEnded) {
  for (int code : {130, 143}) {
    SCOPED_TRACE(code);
    fs::remove_all(support / "sessions");
    ProgramResult r = tool({"run", "sh", "-c", "exit " + std::to_string(code)});
    EXPECT_EQ(r.exitCode, code);
    EXPECT_EQ(runRecord().state, SessionState::ended);
    EXPECT_EQ(runRecord().summary, "exit " + std::to_string(code));
  }
}

}  // namespace
}  // namespace tobrisk
