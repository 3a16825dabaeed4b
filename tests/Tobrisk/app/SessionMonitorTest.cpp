#include <fcntl.h>
#include <sys/stat.h>
#include "app/SessionMonitor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ManualMainLoop.h"
#include "session/ProcessInspector.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "platform/ChangeNotifier.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

// A real child process: alive until killed, or already gone.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Child() { kill(); }
  std::int32_t pid() const { return pid_; }
  double startTime() const { return ProcessInspector::info(pid_)->startTime; }
  void kill() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    wait();
  }
  void wait() {
    if (reaped_) return;
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class SessionMonitorTest : public ::testing::Test {
 protected:
  SessionMonitorTest() : monitor_(loop_, environment()) {
    monitor_.onChange = [this] { ++reloads_; };
  }

  SessionMonitor::Environment environment() {
    SessionMonitor::Environment env;
    env.suspendedSeconds = [this] { return suspended_; };
    env.watchSleep = [](std::function<void()>) { return std::shared_ptr<void>(); };
    return env;
  }

  fs::path sessions() const { return dir_.path() / "support/sessions"; }

  // Writes a record through the store, as the relay does.
  void write(const std::string& id, SessionState state, double age,
             std::optional<std::int32_t> pid = std::nullopt,
             std::optional<double> startTime = std::nullopt, Source source = Source::claude) {
    SessionStore::update(source, id, sessions(), [&](std::optional<SessionRecord>& record) {
      record = SessionRecord(source, id, "/work/" + id, loop_.now() - age);
      record->state = state;
      record->pid = pid;
      record->pidStartTime = startTime;
    });
  }

  bool fileExists(const std::string& id, Source source = Source::claude) const {
    return fs::exists(SessionStore::fileURL(source, id, sessions()));
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> result;
    for (const SessionRecord& record : monitor_.records()) result.push_back(record.key());
    return result;
  }

  // Lets the watcher and the socket deliver what is waiting, without moving the clock.
  void settle() {
    while (loop_.pump(0.05)) {
    }
  }

  test::ScopedTempDir dir_;
  test::ScopedEnv support_{"TOBRISK_HOME", (dir_.path() / "support").string()};
  test::ManualMainLoop loop_;
  double suspended_ = 0;
  SessionMonitor monitor_;
  int reloads_ = 0;
};

TEST_F(SessionMonitorTest, StartMakesTheFolderWatchesItAndReloadsOnceEvenWhenEmpty) {
  monitor_.start();
  EXPECT_TRUE(fs::is_directory(sessions()));
  EXPECT_TRUE(monitor_.isWatchingFolder());
  EXPECT_TRUE(monitor_.isListening());
  EXPECT_EQ(test::fileMode(TobriskPaths::notifySocket()), 0600u);
  EXPECT_TRUE(monitor_.records().empty());
  EXPECT_EQ(reloads_, 1);
  EXPECT_FALSE(monitor_.hasActiveSessions());
}

TEST_F(SessionMonitorTest, RecordsThatAreOverAreHiddenAndTheirFilesDeletedLater) {
  Child alive({"sleep", "60"});
  Child gone({"true"});
  gone.wait();
  ASSERT_GT(alive.pid(), 0);
  struct Case {
    const char* id;
    SessionState state;
    double age;
    std::optional<std::int32_t> pid;
    std::optional<double> startTime;
    bool published, kept;
  };
  const double start = alive.startTime();
  const Case cases[] = {
      {"ended-599", SessionState::ended, 599, {}, {}, false, true},
      {"ended-601", SessionState::ended, 601, {}, {}, false, false},
      {"dead-10", SessionState::working, 10, gone.pid(), {}, false, true},
      {"dead-601", SessionState::working, 601, gone.pid(), {}, false, false},
      {"idle-nopid-86401", SessionState::idle, 86401, {}, {}, false, false},
      {"working-nopid-old", SessionState::working, 200000, {}, {}, true, true},
      {"idle-alive-86401", SessionState::idle, 86401, alive.pid(), start, false, false},
      {"idle-alive-86399", SessionState::idle, 86399, alive.pid(), start, true, true},
      {"reused-pid", SessionState::working, 5, alive.pid(), start - 1.0, false, true},
      {"alive", SessionState::awaiting, 5, alive.pid(), start, true, true},
      {"bad-pid", SessionState::working, 5, 0, {}, false, true},
  };
  for (const Case& c : cases) write(c.id, c.state, c.age, c.pid, c.startTime);
  monitor_.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string key = std::string("claude-") + c.id;
    const auto& records = monitor_.records();
    EXPECT_EQ(std::any_of(records.begin(), records.end(),
                          [&](const SessionRecord& r) { return r.key() == key; }),
              c.published);
    EXPECT_EQ(fileExists(c.id), c.kept);
    const fs::path lock = SessionStore::fileURL(Source::claude, c.id, sessions()).string() + ".lock";
    EXPECT_EQ(fs::exists(lock), c.kept);
  }
  const std::vector<std::string> published = keys();
  EXPECT_TRUE(std::is_sorted(published.begin(), published.end()));
  EXPECT_TRUE(monitor_.problemFiles().empty());
}

TEST_F(SessionMonitorTest, UnreadableFilesAreReportedForGoodAndNeverDeleted) {
  write("fine", SessionState::working, 1);
  fs::create_directories(sessions());
  const fs::path corrupt = sessions() / "claude-corrupt.json";
  const fs::path oversized = sessions() / "claude-big.json";
  const fs::path future = sessions() / "claude-future.json";
  test::writeFile(corrupt, "{not json");
  test::writeFile(oversized, std::string(SessionStore::maxFileSize + 1, ' '));
  SessionRecord record(Source::claude, "future", "/w", loop_.now());
  record.schemaVersion = 2;
  test::writeFile(future, encodeRecord(record));
  monitor_.start();
  EXPECT_EQ(monitor_.problemFiles(), (std::set<fs::path>{corrupt, oversized, future}));
  EXPECT_EQ(keys(), (std::vector<std::string>{"claude-fine"}));
  loop_.advance(1e6);
  monitor_.reload(loop_.now());
  EXPECT_TRUE(fs::exists(corrupt) && fs::exists(oversized) && fs::exists(future));

  record.schemaVersion = 1;
  record.updatedAt = loop_.now();
  test::writeFile(future, encodeRecord(record));
  monitor_.reload(loop_.now());
  EXPECT_EQ(keys(), (std::vector<std::string>{"claude-fine", "claude-future"}));
  EXPECT_EQ(monitor_.problemFiles().size(), 3u);
}

// Killed writers and events that never made a record leave temporary and lock files; pruning
// takes those older than a day, looking for them once an hour.
TEST_F(SessionMonitorTest, OldLeftoversOfWritersArePrunedHourly) {
  fs::create_directories(sessions());
  auto leftover = [&](const std::string& name, double age) {
    const fs::path path = sessions() / name;
    test::writeFile(path, "", 0600);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(loop_.now() - age);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  };
  const fs::path oldTemporary = leftover(".claude-a.json.77.tmp", 2 * 86400);
  const fs::path oldLock = leftover("claude-b.json.lock", 2 * 86400);
  const fs::path youngLock = leftover("claude-c.json.lock", 600);
  monitor_.reload(loop_.now());
  EXPECT_FALSE(fs::exists(oldTemporary));
  EXPECT_FALSE(fs::exists(oldLock));
  EXPECT_TRUE(fs::exists(youngLock));

  const fs::path later = leftover("claude-d.json.lock", 2 * 86400);
  monitor_.reload(loop_.now() + 60);
  EXPECT_TRUE(fs::exists(later));  // within the hour: not looked for
  monitor_.reload(loop_.now() + SessionMonitor::leftoverSweepInterval);
  EXPECT_FALSE(fs::exists(later));
}

TEST_F(SessionMonitorTest, LastEventOfASourceOnlyMovesForward) {
  write("a", SessionState::working, 30, {}, {}, Source::codex);
  write("b", SessionState::working, 10, {}, {}, Source::codex);
  monitor_.start();
  EXPECT_EQ(monitor_.lastEventAt().at(Source::codex), loop_.now() - 10);
  SessionStore::remove(monitor_.records()[1], sessions());
  monitor_.reload(loop_.now());
  EXPECT_EQ(monitor_.lastEventAt().at(Source::codex), loop_.now() - 10);
  EXPECT_FALSE(monitor_.lastEventAt().contains(Source::claude));
}

TEST_F(SessionMonitorTest, BurstOfFolderEventsAndAnnouncementsIsOneReload) {
  monitor_.start();
  for (int i = 0; i < 20; ++i) {
    write("s" + std::to_string(i), SessionState::working, 0);
    ChangeNotifier::post(TobriskPaths::notifySocket());
  }
  settle();
  EXPECT_EQ(reloads_, 1);
  loop_.advance(SessionMonitor::coalesceSeconds);
  EXPECT_EQ(reloads_, 2);
  EXPECT_EQ(monitor_.records().size(), 20u);
  settle();
  loop_.advance(1);
  EXPECT_EQ(reloads_, 2);
}

// A reload reads again only the files the folder watcher named; what it did not name stands. A
// file rewritten in place is named too, and a folder replaced under the same path (no longer
// watched) is read whole from then on.
TEST_F(SessionMonitorTest, ReloadReadsWhatTheWatcherNamedAndTheWholeFolderOnceItIsGone) {
  write("a", SessionState::working, 0);
  write("b", SessionState::working, 0);
  monitor_.start();
  ASSERT_EQ(keys(), (std::vector<std::string>{"claude-a", "claude-b"}));

  write("c", SessionState::working, 0);
  SessionStore::remove(monitor_.records()[0], sessions());
  SessionRecord b = monitor_.records()[1];
  b.state = SessionState::awaiting;
  test::writeFile(SessionStore::fileURL(Source::claude, "b", sessions()), encodeRecord(b), 0600);
  monitor_.reload(loop_.now());
  ASSERT_EQ(keys(), (std::vector<std::string>{"claude-b", "claude-c"}));
  EXPECT_EQ(monitor_.records()[0].state, SessionState::awaiting);

  fs::rename(sessions(), dir_.path() / "old-sessions");
  write("d", SessionState::working, 0);
  settle();
  monitor_.reload(loop_.now());
  EXPECT_EQ(keys(), (std::vector<std::string>{"claude-d"}));
  write("e", SessionState::working, 0);
  monitor_.reload(loop_.now());
  EXPECT_EQ(keys(), (std::vector<std::string>{"claude-d", "claude-e"}));
}

TEST_F(SessionMonitorTest, AnnouncementAloneReloads) {
  monitor_.start();
  ChangeNotifier::post(TobriskPaths::notifySocket());
  settle();
  loop_.advance(SessionMonitor::coalesceSeconds);
  EXPECT_EQ(reloads_, 2);
}

TEST_F(SessionMonitorTest, ProcessesAreCheckedAgainOnlyWhenDueRewrittenOrAfterSleep) {
  Child agent({"sleep", "60"});
  // Written before the first check, so only the interval sends the monitor back to the kernel.
  write("s", SessionState::working, 0.5, agent.pid(), agent.startTime());
  monitor_.start();
  ASSERT_EQ(keys(), (std::vector<std::string>{"claude-s"}));
  agent.kill();

  // Within 5 s of the last check the earlier verdict stands.
  loop_.advance(4);
  monitor_.reload(loop_.now());
  EXPECT_EQ(keys().size(), 1u);
  loop_.advance(1);
  monitor_.reload(loop_.now());
  EXPECT_TRUE(keys().empty());

  struct Case {
    const char* name;
    std::function<void(std::int32_t pid, double start)> act;
  };
  const Case cases[] = {
      {"rewritten",
       [&](std::int32_t pid, double start) {
         write("s", SessionState::working, 0, pid, start);
       }},
      {"woke", [&](std::int32_t, double) { monitor_.woke(); }},
      {"slept between reloads", [&](std::int32_t, double) { suspended_ += 30; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child next({"sleep", "60"});
    const double start = next.startTime();
    write("s", SessionState::working, 0, next.pid(), start);
    loop_.advance(1);
    monitor_.reload(loop_.now());
    ASSERT_EQ(keys().size(), 1u);
    next.kill();
    loop_.advance(1);
    c.act(next.pid(), start);
    monitor_.reload(loop_.now());
    EXPECT_TRUE(keys().empty());
    loop_.advance(10);
  }
}

TEST_F(SessionMonitorTest, QuietStatesAreCheckedEveryThirtySeconds) {
  Child agent({"sleep", "60"});
  write("s", SessionState::done, 0.5, agent.pid(), agent.startTime());
  monitor_.start();
  agent.kill();
  loop_.advance(29);
  monitor_.reload(loop_.now());
  EXPECT_EQ(keys().size(), 1u);
  loop_.advance(1);
  monitor_.reload(loop_.now());
  EXPECT_TRUE(keys().empty());
}

TEST_F(SessionMonitorTest, ActiveMeansAnyStateButIdleAndEnded) {
  const std::pair<SessionState, bool> cases[] = {
      {SessionState::idle, false},    {SessionState::working, true},
      {SessionState::awaiting, true}, {SessionState::compacting, true},
      {SessionState::failed, true},   {SessionState::done, true},
  };
  monitor_.start();
  for (auto [state, active] : cases) {
    SCOPED_TRACE(std::string(rawValue(state)));
    write("s", state, 0);
    monitor_.reload(loop_.now());
    EXPECT_EQ(monitor_.hasActiveSessions(), active);
  }
}

}  // namespace
}  // namespace tobrisk
