// The built app started as a user starts it, headless, with its home, support and settings folders
// in a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "foundation/OrderedJSON.h"
#include "installers/ShellIntegration.h"
#include "TestSupport.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;

// Waits for a condition with a generous limit: the app's start-up time is not what is tested.
bool eventually(const std::function<bool()>& done, double seconds = 20) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One run of the app in the background.
class RunningApp {
 public:
  // `wrapper` (prlimit, setpriv) runs first and execs the app in the same process.
  RunningApp(const test::Environment& env, std::vector<std::string> arguments = {},
             std::vector<std::string> wrapper = {}) {
    std::vector<std::string> words = std::move(wrapper);
    words.push_back(TOBRISK_APP_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    test::CStringArray argv(std::move(words));
    test::CStringArray envp(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (::posix_spawnp(&pid_, argv.data()[0], &actions, &attributes, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~RunningApp() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  pid_t pid() const { return pid_; }
  // The exit status once it has ended, waiting for it at most `seconds`.
  std::optional<int> ended(double seconds = 20) {
    eventually(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        seconds);
    return status_;
  }
  std::optional<int> terminate() {
    ::kill(pid_, SIGTERM);
    return ended();
  }

 private:
  void wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
  }
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class AppLaunchTest : public ::testing::Test {
 protected:
  AppLaunchTest() {
    fs::create_directories(home());
    env_ = test::currentEnvironment();
    env_["HOME"] = home().string();
    env_["TOBRISK_HOME"] = support().string();
    env_["XDG_CONFIG_HOME"] = config().string();
    env_["QT_QPA_PLATFORM"] = "offscreen";
    env_["XDG_RUNTIME_DIR"] = dir_.path().string();
    env_.erase("ZDOTDIR");
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path support() const { return dir_.path() / "support"; }
  fs::path config() const { return dir_.path() / "config"; }
  fs::path settings() const { return config() / "tobrisk" / "settings.json"; }

  // Starts the app and waits until its launch has finished (the instance channel listens then).
  std::unique_ptr<RunningApp> start(std::vector<std::string> arguments = {},
                                    std::vector<std::string> wrapper = {}) {
    auto app = std::make_unique<RunningApp>(env_, std::move(arguments), std::move(wrapper));
    EXPECT_GT(app->pid(), 0);
    EXPECT_TRUE(eventually([&] { return fs::is_socket(support() / "app.sock"); }));
    return app;
  }

  // The same calls the app makes, here with this user's folders.
  template <typename Work>
  auto asUser(Work work) {
    test::ScopedEnv homeVariable("HOME", home().string());
    test::ScopedEnv supportVariable("TOBRISK_HOME", support().string());
    test::ScopedEnv zdotdir("ZDOTDIR", std::nullopt);
    return work();
  }

  ScopedTempDir dir_;
  test::Environment env_;
};

TEST_F(AppLaunchTest, FirstLaunchLaysOutTheSupportFolderAndQuitsCleanlyOnTerminate) {
  auto app = start();
  struct Case {
    fs::path path;
    fs::file_type type;
    unsigned mode;
  };
  const Case cases[] = {
      {support(), fs::file_type::directory, 0700},
      {support() / "bin", fs::file_type::directory, 0700},
      {support() / "bin/tobrisk-hook", fs::file_type::regular, 0755},
      {support() / "sessions", fs::file_type::directory, 0700},
      {support() / "alert.sock", fs::file_type::socket, 0600},
      {support() / "app.sock", fs::file_type::socket, 0600},
      {support() / "notify.sock", fs::file_type::socket, 0600},
      {support() / "app.lock", fs::file_type::regular, 0600},
      {settings(), fs::file_type::regular, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
    // A socket gets its mode just after it is bound (peers of other users are turned away).
    eventually([&] { return test::fileMode(c.path) == c.mode; }, 2);
    EXPECT_EQ(test::fileMode(c.path), c.mode);
  }
  EXPECT_EQ(test::readFile(support() / "bin/tobrisk-hook"), test::readFile(TOBRISK_HOOK_BINARY));
  EXPECT_EQ(OrderedJSON::parse(test::readFile(settings()))["onboarded"]->boolValue(), true);
  // Shell watching is off: neither the tool nor the zsh start-up file is touched.
  EXPECT_FALSE(fs::exists(support() / "bin/tobrisk"));
  EXPECT_FALSE(fs::exists(home() / ".local"));
  EXPECT_FALSE(fs::exists(home() / ".zshrc"));

  std::optional<int> status = app->terminate();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Every socket it bound goes with it.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(support()))
    EXPECT_NE(entry.symlink_status().type(), fs::file_type::socket) << entry.path();
}

TEST_F(AppLaunchTest, InterruptQuitsCleanlyToo) {
  auto app = start();
  ::kill(app->pid(), SIGINT);
  std::optional<int> status = app->ended();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_FALSE(fs::exists(support() / "alert.sock"));
  EXPECT_FALSE(fs::exists(support() / "notify.sock"));
}

TEST_F(AppLaunchTest, SecondLaunchLeavesAnIdenticalRelayUnwritten) {
  start()->terminate();
  fs::path relay = support() / "bin/tobrisk-hook";
  struct stat first {};
  ASSERT_EQ(::stat(relay.c_str(), &first), 0);
  start()->terminate();
  struct stat second {};
  ASSERT_EQ(::stat(relay.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
}

TEST_F(AppLaunchTest, SecondInstanceExitsAtOnceAndLeavesTheFirstsSocketsAlone) {
  auto first = start();
  struct stat alertBefore {
  }, channelBefore{};
  ASSERT_EQ(::stat((support() / "alert.sock").c_str(), &alertBefore), 0);
  ASSERT_EQ(::stat((support() / "app.sock").c_str(), &channelBefore), 0);

  test::ProgramRun second;
  second.argv = {TOBRISK_APP_BINARY};
  second.env = env_;
  second.timeoutSeconds = 20;
  test::ProgramResult result = test::runProgram(second);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;

  struct stat alertAfter {
  }, channelAfter{};
  ASSERT_EQ(::stat((support() / "alert.sock").c_str(), &alertAfter), 0);
  ASSERT_EQ(::stat((support() / "app.sock").c_str(), &channelAfter), 0);
  EXPECT_EQ(alertBefore.st_ino, alertAfter.st_ino);
  EXPECT_EQ(channelBefore.st_ino, channelAfter.st_ino);
  EXPECT_EQ(::kill(first->pid(), 0), 0);
  first->terminate();
}

TEST_F(AppLaunchTest, StaleClaudeHookIsRepairedWithABackupAndASwitchedOffAgentLeftAlone) {
  fs::path installed = support() / "bin/tobrisk-hook";
  asUser([&] {
    HookInstaller::install(HookTarget::claude(), "/an/old/tobrisk-hook");
    HookInstaller::install(HookTarget::codex(), "/an/old/tobrisk-hook");
  });
  std::string codexBefore = test::readFile(home() / ".codex/hooks.json");
  test::writeFile(settings(), R"({"source.codex": false, "onboarded": true})", 0600);

  start()->terminate();

  asUser([&] {
    EXPECT_EQ(HookInstaller::status(HookTarget::claude(), installed).kind,
              HookInstaller::Status::Kind::installed);
  });
  EXPECT_EQ(test::readFile(home() / ".codex/hooks.json"), codexBefore);
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(support() / "backups"))
    backups.push_back(entry.path().filename().string());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(backups[0].starts_with("claude-")) << backups[0];
  EXPECT_FALSE(fs::exists(home() / ".qwen"));
}

TEST_F(AppLaunchTest, ShellWatchInstallsTheToolAndTheZshIntegration) {
  test::writeFile(home() / ".zshrc", "export EDITOR=vi\n");
  test::writeFile(settings(), R"({"shellWatch": true, "shellMinSeconds": 25})", 0600);
  start()->terminate();
  EXPECT_EQ(test::readFile(support() / "bin/tobrisk"), test::readFile(TOBRISK_CLI_BINARY));
  EXPECT_EQ(fs::read_symlink(home() / ".local/bin/tobrisk"), support() / "bin/tobrisk");
  std::string zshrc = test::readFile(home() / ".zshrc");
  EXPECT_TRUE(zshrc.starts_with("export EDITOR=vi\n")) << zshrc;
  EXPECT_NE(zshrc.find(ShellIntegration::beginMarker), std::string::npos);
  EXPECT_TRUE(fs::exists(support() / "shell/tobrisk.zsh"));
}

// Connects to a Unix socket without blocking: a full backlog gives nothing rather than a wait.
std::optional<UniqueFd> connectNow(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
    return std::nullopt;
  return fd;
}

// More idle clients than the app has descriptors (its hard limit set low, so raising the soft one
// cannot help) neither make it spin nor silence it: an alert sent afterwards is answered at once.
TEST_F(AppLaunchTest, IdleClientsBeyondTheDescriptorLimitLeaveAlertsAnswered) {
  auto app = start({}, {"prlimit", "--nofile=200:200", "--"});
  ASSERT_TRUE(eventually([&] { return fs::is_socket(support() / "alert.sock"); }));
  // This process holds the clients' ends: its own soft limit is raised for them.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit raised = saved;
  raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, std::min<rlim_t>(saved.rlim_max, 4096));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  std::vector<UniqueFd> idle;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (idle.size() < 600 && std::chrono::steady_clock::now() < giveUp) {
    if (std::optional<UniqueFd> client = connectNow(support() / "alert.sock")) {
      idle.push_back(std::move(*client));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the backlog is full
    }
  }
  ASSERT_EQ(idle.size(), 600u);

  test::ProgramRun alert;
  alert.argv = {TOBRISK_CLI_BINARY, "alert", "--title", "Still here"};
  alert.env = env_;
  alert.timeoutSeconds = 20;
  const auto sent = std::chrono::steady_clock::now();
  const test::ProgramResult answered = test::runProgram(alert);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(answered.exitCode, 0) << answered.err;
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(::kill(app->pid(), 0), 0);
  idle.clear();
  std::optional<int> status = app->terminate();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// A support folder that others can change is refused with one sentence naming it, and nothing is
// written into it.
TEST_F(AppLaunchTest, SupportFolderOthersCanChangeIsRefusedWithOneSentence) {
  for (const char* sub : {"", "sessions", "bin", "logs"}) {
    SCOPED_TRACE(sub);
    fs::remove_all(support());
    const fs::path folder = *sub ? support() / sub : support();
    fs::create_directories(folder);
    ::chmod(support().c_str(), 0700);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    test::ProgramRun app;
    app.argv = {TOBRISK_APP_BINARY};
    app.env = env_;
    app.timeoutSeconds = 20;
    const test::ProgramResult refused = test::runProgram(app);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Tobrisk: The folder \u201C" + folder.string() +
                               "\u201D can be changed by other users (mode 0777).\n");
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(support()))
      if (entry.path() != folder) written.push_back(entry.path());
    EXPECT_TRUE(written.empty()) << written.front();
  }
}

// Two real users: A makes a support folder that everybody can write to and points B's programs at
// it. Nothing of B's is ever written there: the relay, the tool and the app all treat it as no
// support folder of theirs (the relay and the tool silently, the app with its one sentence).
class TwoUsersTest : public AppLaunchTest {
 protected:
  static std::optional<std::pair<uid_t, gid_t>> user(const std::string& name) {
    if (::getpwnam(name.c_str()) == nullptr) {
      test::ProgramRun add;
      add.argv = {"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name};
      if (test::runProgram(add).exitCode != 0 && ::getpwnam(name.c_str()) == nullptr)
        return std::nullopt;
    }
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return std::nullopt;
    return std::make_pair(entry->pw_uid, entry->pw_gid);
  }
};

TEST_F(TwoUsersTest, NothingOfUserBIsWrittenIntoAFolderUserACanWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to add two users";
  const auto a = user("tobrisk-test-a");
  const auto b = user("tobrisk-test-b");
  ASSERT_TRUE(a && b);
  // The test folder must be reachable by both users.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const fs::path shared = dir_.path() / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chown(shared.c_str(), a->first, a->second), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const fs::path homeB = dir_.path() / "home-b";
  fs::create_directories(homeB);
  ASSERT_EQ(::chown(homeB.c_str(), b->first, b->second), 0);

  test::Environment env = env_;
  env["HOME"] = homeB.string();
  env["TOBRISK_HOME"] = shared.string();
  env["XDG_CONFIG_HOME"] = (homeB / ".config").string();
  env["XDG_RUNTIME_DIR"] = homeB.string();
  auto asB = [&](std::vector<std::string> words, std::string input = "") {
    test::ProgramRun run;
    run.argv = {"setpriv", "--reuid=" + std::to_string(b->first),
                "--regid=" + std::to_string(b->second), "--clear-groups", "--"};
    run.argv.insert(run.argv.end(), words.begin(), words.end());
    run.env = env;
    run.stdinData = std::move(input);
    run.cwd = homeB;
    run.timeoutSeconds = 20;
    return test::runProgram(run);
  };

  const std::string prompt =
      R"({"session_id":"b1","cwd":"/tmp","hook_event_name":"UserPromptSubmit","prompt":"fix it"})";
  const test::ProgramResult relay = asB({TOBRISK_HOOK_BINARY, "--source", "claude"}, prompt);
  EXPECT_EQ(relay.exitCode, 0);
  EXPECT_EQ(relay.out + relay.err, "");
  const test::ProgramResult statusLine = asB({TOBRISK_HOOK_BINARY, "--statusline"}, "{}");
  EXPECT_EQ(statusLine.exitCode, 0);
  EXPECT_EQ(statusLine.out + statusLine.err, "");
  const test::ProgramResult shell =
      asB({TOBRISK_CLI_BINARY, "shell", "start", "--pid", "1", "--start", "1", "--", "make"});
  EXPECT_EQ(shell.exitCode, 0);
  EXPECT_EQ(shell.out + shell.err, "");
  const test::ProgramResult run =
      asB({TOBRISK_CLI_BINARY, "run", "sh", "-c", "echo built; exit 3"});
  EXPECT_EQ(run.exitCode, 3);  // the command still runs, unrecorded
  EXPECT_EQ(run.out, "built\n");
  const test::ProgramResult app = asB({TOBRISK_APP_BINARY});
  EXPECT_EQ(app.exitCode, 1);
  EXPECT_EQ(app.err,
            "Tobrisk: The folder \u201C" + shared.string() + "\u201D belongs to another user.\n");

  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(shared))
    written.push_back(entry.path().string());
  EXPECT_TRUE(written.empty()) << written.front();
}

}  // namespace
}  // namespace tobrisk
