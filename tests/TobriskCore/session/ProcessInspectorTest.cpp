#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "session/ProcessInspector.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

using ProcessInspector::Info;

// A chain of sleeping child processes, each the parent of the next, under the given command
// names (the first is our child). Killed and reaped on destruction.
class NamedChain {
 public:
  explicit NamedChain(std::vector<std::string> names, bool newSession = false) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) == -1) throw std::runtime_error("pipe failed");
    top_ = ::fork();
    if (top_ == 0) {
      if (newSession) ::setsid();
      for (std::size_t i = 0; i < names.size(); ++i) {
        ::prctl(PR_SET_NAME, names[i].c_str());
        if (i + 1 == names.size()) break;
        pid_t child = ::fork();
        if (child != 0) {
          // Parents stay until the whole group is killed.
          for (;;) ::pause();
        }
      }
      pid_t self = ::getpid();
      (void)!::write(report[1], &self, sizeof self);
      for (;;) ::pause();
    }
    ::close(report[1]);
    if (::read(report[0], &lowest_, sizeof lowest_) != sizeof lowest_) lowest_ = -1;
    ::close(report[0]);
  }
  ~NamedChain() {
    killTree(top_);
    int status = 0;
    ::waitpid(top_, &status, 0);
  }
  pid_t top() const { return top_; }
  pid_t lowest() const { return lowest_; }

 private:
  static void killTree(pid_t pid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::optional<Info> info = ProcessInspector::info(std::stoi(name));
      if (info && info->parentPID == pid) killTree(info->pid);
    }
    ::kill(pid, SIGKILL);
  }
  pid_t top_ = -1;
  pid_t lowest_ = -1;
};

double wallClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(ProcessInspector, ParsesTheStatLineAroundAnyCommandName) {
  const std::string tail =
      " S 4242 100 100 34817 100 4194304 0 0 0 0 1 2 0 0 20 0 1 0 12345 1000 10 0";
  struct Case {
    std::string line;
    std::optional<std::string> name;  // nothing: the line is refused
  };
  const Case cases[] = {
      {"77 (node)" + tail, "node"},
      {"77 (a) (b) c)" + tail, "a) (b) c"},  // the name runs to the last parenthesis
      {"77 (with space)" + tail, "with space"},
      {"77 ()" + tail, ""},
      {"77 (\xff\xfe)" + tail, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"77 node" + tail, std::nullopt},
      {"77 (node) S 4242", std::nullopt},
      {"77 (node) S x 100 100 34817" + tail, std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<Info> info = ProcessInspector::parseStat(77, c.line, 1000.0, 100);
    ASSERT_EQ(info.has_value(), c.name.has_value());
    if (!info) continue;
    EXPECT_EQ(info->name, *c.name);
    EXPECT_EQ(info->pid, 77);
    EXPECT_EQ(info->parentPID, 4242);
    EXPECT_DOUBLE_EQ(info->startTime, 1000.0 + 123.45);
    EXPECT_EQ(info->tty, "/dev/pts/1");  // 34817 = major 136, minor 1
  }
}

TEST(ProcessInspector, NamesNeverExceedSixteenBytes) {
  // Repair can triple the bytes of a kernel name made of stray bytes: cut at a character boundary.
  const std::string line =
      "9 (" + std::string(15, '\xff') + ") S 1 1 1 0 1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 0 0 0";
  std::optional<Info> info = ProcessInspector::parseStat(9, line, 0, 100);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(info->tty, std::nullopt);
}

TEST(ProcessInspector, TerminalPaths) {
  struct Case {
    std::uint64_t number;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {0, std::nullopt},
      {(136u << 8) | 5, "/dev/pts/5"},
      {(143u << 8) | 255, "/dev/pts/2047"},
      // Minors above 255 keep their high bits above the major.
      {(136u << 8) | (300u & 0xff) | ((300u & ~0xffu) << 12), "/dev/pts/300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(ProcessInspector::terminalPath(c.number), c.path);
  }
  // Other character devices are named by sysfs, where the machine has them.
  if (std::filesystem::exists("/sys/dev/char/1:3/uevent")) {
    EXPECT_EQ(ProcessInspector::terminalPath((1u << 8) | 3), "/dev/null");
  }
}

TEST(ProcessInspector, WalkClimbsOverAtMostFourShells) {
  // pid -> (name, parent); a missing pid has just exited.
  const std::map<std::int32_t, std::pair<std::string, std::int32_t>> table = {
      {10, {"claude", 1}},   {11, {"zsh", 12}},  {12, {"bash", 10}}, {20, {"sh", 21}},
      {21, {"sh", 22}},      {22, {"bash", 23}}, {23, {"dash", 24}}, {24, {"env", 25}},
      {25, {"codex", 1}},    {30, {"zsh", 1}},   {40, {"bash", 41}}, {50, {"Bash", 10}},
      {60, {"timeout", 61}}, {61, {"nice", 10}},
  };
  auto lookup = [&](std::int32_t pid) -> std::optional<Info> {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return Info{pid, it->second.second, it->second.first, 1.0, std::nullopt};
  };
  struct Case {
    std::int32_t start;
    std::optional<std::int32_t> agent;
  };
  const Case cases[] = {
      {10, 10},            // not a shell: the hook's parent is the agent
      {11, 10},            // zsh, bash, then the agent
      {20, 24},            // five shells: the fifth, reached after four steps, though a shell
      {30, 30},            // a shell whose parent is init
      {40, std::nullopt},  // the parent exited during the walk
      {50, 50},            // names compare case-sensitively
      {60, 10},           {99, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::optional<Info> agent = ProcessInspector::agentProcess(c.start, lookup);
    ASSERT_EQ(agent.has_value(), c.agent.has_value());
    if (agent) {
      EXPECT_EQ(agent->pid, *c.agent);
    }
  }
}

TEST(ProcessInspector, RealChainOfShellsLeadsToTheAgent) {
  NamedChain chain({"agent-process", "bash", "zsh"});
  ASSERT_GT(chain.lowest(), 0);
  std::optional<Info> agent = ProcessInspector::agentProcess(chain.lowest());
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->pid, chain.top());
  EXPECT_EQ(agent->name, "agent-process");
  EXPECT_EQ(agent->parentPID, ::getpid());
}

TEST(ProcessInspector, StartTimeIsWallClockTime) {
  const double before = wallClock();
  NamedChain child({"fresh-child"}, /*newSession=*/true);
  const double after = wallClock();
  std::optional<Info> info = ProcessInspector::info(child.top());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "fresh-child");
  // Clock ticks are 10 ms; the boot-time offset is read a moment later.
  EXPECT_GT(info->startTime, before - 0.05);
  EXPECT_LT(info->startTime, after + 0.05);
  EXPECT_EQ(info->tty, std::nullopt);  // a new session has no controlling terminal
  EXPECT_LE(info->name.size(), 16u);
}

TEST(ProcessInspector, IsAliveTellsAReusedPidByItsStartTime) {
  NamedChain child({"alive-child"});
  std::optional<Info> info = ProcessInspector::info(child.top());
  ASSERT_TRUE(info);
  EXPECT_FALSE(ProcessInspector::isAlive(0, std::nullopt));
  EXPECT_FALSE(ProcessInspector::isAlive(-1, std::nullopt));
  EXPECT_TRUE(ProcessInspector::isAlive(child.top(), std::nullopt));
  EXPECT_TRUE(ProcessInspector::isAlive(child.top(), info->startTime + 0.5));
  EXPECT_TRUE(ProcessInspector::isAlive(child.top(), info->startTime - 0.5));
  // Clear of the one-second boundary: each reading of the start time recomputes the boot time
  // from two clocks, so two readings can differ by a few microseconds.
  EXPECT_FALSE(ProcessInspector::isAlive(child.top(), info->startTime + 1.25));
  EXPECT_FALSE(ProcessInspector::isAlive(child.top(), info->startTime - 1.5));

  pid_t gone = ::fork();
  if (gone == 0) _exit(0);
  int status = 0;
  ::waitpid(gone, &status, 0);
  EXPECT_FALSE(ProcessInspector::isAlive(gone, std::nullopt));
  EXPECT_EQ(ProcessInspector::info(gone), std::nullopt);
}

TEST(ProcessInspector, AnotherUsersProcessIsDecidedByItsStartTime) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  NamedChain child({"root-child"});
  std::optional<Info> info = ProcessInspector::info(child.top());
  ASSERT_TRUE(info);
  // As another user, signal 0 to the root-owned child fails with EPERM.
  pid_t probe = ::fork();
  if (probe == 0) {
    if (::setresuid(65534, 65534, 65534) == -1) _exit(9);
    const bool same = ProcessInspector::isAlive(child.top(), info->startTime);
    const bool other = ProcessInspector::isAlive(child.top(), info->startTime + 5);
    const bool unknown = ProcessInspector::isAlive(child.top(), std::nullopt);
    _exit((same ? 1 : 0) | (other ? 2 : 0) | (unknown ? 4 : 0));
  }
  int status = 0;
  ::waitpid(probe, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1 | 4);
}

}  // namespace
}  // namespace tobrisk
