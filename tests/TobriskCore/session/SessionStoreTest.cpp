#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Text.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Kind = SessionStore::LoadResult::Kind;
using test::ScopedEnv;
using test::ScopedTempDir;

std::string validDocument(std::string_view id, std::int64_t port = 0) {
  SessionRecord record(Source::claude, std::string(id), "/w", 100);
  record.port = port;
  return encodeRecord(record);
}

// Replaces a file's bytes in place (same inode, same size) and puts its modification time back,
// so only a reader that opens the file can tell.
void rewriteInPlaceKeepingTime(const fs::path& path, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), bytes.size());
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// Fork-based helpers: a child does only store calls and leaves with _exit, so nothing of the test
// framework runs twice.
template <typename Body>
pid_t forkChild(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    ::_exit(code);
  }
  return pid;
}

int waitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::int64_t storedPort(const fs::path& file) {
  SessionStore::LoadResult result = SessionStore::load(file);
  if (result.kind != Kind::ok || !result.record->port) return -1;
  return *result.record->port;
}

void increment(const fs::path& folder, std::string_view id) {
  SessionStore::update(Source::claude, id, folder, [&](std::optional<SessionRecord>& record) {
    if (!record) record = SessionRecord(Source::claude, std::string(id), "/w", 1);
    record->port = record->port.value_or(0) + 1;
  });
}

// Whether /proc/locks shows a process blocked waiting for an flock on this file.
bool someoneWaitsFor(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == -1) return false;
  std::ifstream locks("/proc/locks");
  const std::string suffix = ":" + std::to_string(info.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(suffix) != std::string::npos)
      return true;
  return false;
}

bool waitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SessionStoreFileURL, KeepsLettersAndNumbersOfAnyScriptReplacesTheRest) {
  struct Case {
    std::string_view id, file;
  };
  const Case cases[] = {
      {"a/b.c", "claude-a_b_c.json"},
      {"", "claude-.json"},
      {"..", "claude-__.json"},
      {"a b\tc", "claude-a_b_c.json"},
      {"-_", "claude--_.json"},
      {"café", "claude-café.json"},
      {"cafe\u0301", "claude-café.json"},  // decomposed accent: NFC first, kept as one letter
      {"日本語", "claude-日本語.json"},
      {"٣٤٥", "claude-٣٤٥.json"},      // Arabic-Indic digits
      {"ⅫMix½", "claude-ⅫMix½.json"},  // letter numbers and other numbers are numbers
      {"ok😀", "claude-ok_.json"},
      {"👨‍👩‍👧x",
       "claude-_x.json"},           // one emoji of several code points is one character
      {"a\xff", "claude-a_.json"},  // invalid UTF-8 is never passed into a file name
      // A prepended letter clusters with the slash after it; the name must stay one component.
      {"\u0D4E/x", "claude-_x.json"},
      {"\U000111C2/..", "claude-___.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SessionStore::fileURL(Source::claude, c.id, "/s"), fs::path("/s") / c.file);
  }
  EXPECT_EQ(SessionStore::fileURL(Source::commandcode, "x", "f").filename(), "commandcode-x.json");
}

// Ids whose name would pass the file system's 255 bytes (with ".lock" or the temporary's suffix)
// get a short name that stays unique and stable; names that fit are exactly as before.
TEST(SessionStoreFileURL, OverlongIdsGetAShortStableUniqueName) {
  const std::string fits(242 - std::string_view("claude-.json").size(), 'a');
  EXPECT_EQ(SessionStore::fileURL(Source::claude, fits, "/s").filename(),
            "claude-" + fits + ".json");
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  const std::string longIDs[] = {
      std::string(300, 'x'),     fits + "a", accents, accents + "x", std::string(300, 'x') + "/",
      std::string(16 << 20, 'y')};
  std::set<fs::path> names;
  for (const std::string& id : longIDs) {
    SCOPED_TRACE(id.substr(0, 20));
    const fs::path name = SessionStore::fileURL(Source::claude, id, "/s").filename();
    EXPECT_LE(name.native().size(), 242u);
    EXPECT_TRUE(Text::isValidUTF8(name.native()));
    EXPECT_EQ(name.extension(), ".json");
    EXPECT_TRUE(name.native().starts_with("claude-" + id.substr(0, 2)));
    EXPECT_EQ(SessionStore::fileURL(Source::claude, id, "/s").filename(), name);  // stable
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(longIDs));  // unique, also when only the end differs
}

TEST(SessionStoreUpdate, OverlongIdIsRecordedAndFoundAgain) {
  ScopedTempDir dir;
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  for (const std::string& id : {std::string(300, 'x'), accents}) {
    increment(dir.path(), id);
    increment(dir.path(), id);
    const SessionStore::LoadResult loaded =
        SessionStore::load(SessionStore::fileURL(Source::claude, id, dir.path()));
    ASSERT_EQ(loaded.kind, Kind::ok);
    EXPECT_EQ(loaded.record->sessionID, id);
    EXPECT_EQ(loaded.record->port, 2);
  }
  EXPECT_EQ(SessionStore::loadAll(dir.path()).size(), 2u);
}

// The relay and the tool never leave a record the reader refuses: texts from the agent that make
// the document too long are cut (whole characters, "…" after them), longest first.
TEST(SessionStoreUpdate, RecordTooLargeForTheReaderIsCutToFit) {
  std::string emoji;
  for (int i = 0; i < 40000; ++i) emoji += "👨‍👩";  // 11 bytes a character
  struct Case {
    std::string_view name;
    std::function<void(SessionRecord&)> fill;
  };
  const Case cases[] = {
      {"tool name of 300 kB", [](SessionRecord& r) { r.tool = std::string(300000, 't'); }},
      {"huge cwd and summary",
       [](SessionRecord& r) {
         r.cwd = "/" + std::string(200000, 'c');
         r.summary = std::string(200000, 's');
       }},
      {"control characters that escaping makes six times longer",
       [](SessionRecord& r) { r.detail = std::string(100000, '\x01'); }},
      {"clusters of several scalars", [&](SessionRecord& r) { r.title = emoji; }},
      {"terminal variable",
       [](SessionRecord& r) { r.host.termProgram = std::string(300000, 'v'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    SessionStore::update(Source::claude, "s", dir.path(), [&](std::optional<SessionRecord>& r) {
      r = SessionRecord(Source::claude, "s", "/w", 1);
      c.fill(*r);
    });
    const fs::path file = dir.path() / "claude-s.json";
    EXPECT_LE(fs::file_size(file), SessionStore::maxFileSize);
    const std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(dir.path());
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].kind, Kind::ok);
    const SessionRecord& r = *all[0].record;
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(r.cwd), r.tool, r.summary, r.detail, r.title,
          r.host.termProgram}) {
      if (!text || text->size() < 1000) continue;
      EXPECT_TRUE(Text::isValidUTF8(*text));
      EXPECT_TRUE(text->ends_with("\u2026"));
    }
    if (r.title) {
      // Whole characters only: every cut cluster is gone, not split.
      const std::string body = r.title->substr(0, r.title->size() - 3);
      EXPECT_EQ(body.size() % 11, 0u);
    }
  }
}

TEST(SessionStoreUpdate, RecordWhoseIdAloneIsTooLargeIsNotWritten) {
  ScopedTempDir dir;
  const std::string id(300000, 'i');
  EXPECT_THROW(increment(dir.path(), id), Error);
  EXPECT_TRUE(SessionStore::loadAll(dir.path()).empty());
}

TEST(SessionStoreLeftovers, OldTemporaryAndOrphanLockFilesGoTheRestStays) {
  ScopedTempDir dir;
  increment(dir.path(), "live");
  increment(dir.path(), "young");
  const double now = 2'000'000'000;
  auto age = [&](const std::string& name, double seconds) {
    const fs::path path = dir.path() / name;
    if (!fs::exists(fs::symlink_status(path))) test::writeFile(path, "", 0600);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(now - seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  age("claude-live.json.lock", 3 * 86400);  // its record exists: kept
  age("claude-young.json.lock", 3600);
  age(".claude-live.json.4242.tmp", 2 * 86400);
  age(".claude-young.json.4243.tmp", 60);
  age("claude-gone.json.lock", 2 * 86400);
  age("claude-held.json.lock", 2 * 86400);
  age("claude-other.txt", 2 * 86400);
  UniqueFd held(::open((dir.path() / "claude-held.json.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  SessionStore::removeLeftovers(dir.path(), now, 86400);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  const std::set<std::string> expected = {
      "claude-live.json",       "claude-live.json.lock",       "claude-young.json",
      "claude-young.json.lock", ".claude-young.json.4243.tmp", "claude-held.json.lock",
      "claude-other.txt"};
  EXPECT_EQ(left, expected);
}

TEST(SessionStoreUpdate, TransformThatLeavesNoRecordCreatesOnlyTheLockFile) {
  ScopedTempDir dir;
  const fs::path folder = dir.path() / "sessions";
  bool called = false;
  SessionStore::update(Source::codex, "s1", folder, [&](std::optional<SessionRecord>& record) {
    called = true;
    EXPECT_FALSE(record);
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(test::fileMode(folder), 0700u);
  EXPECT_EQ(test::fileMode(folder / "codex-s1.json.lock"), 0600u);
  EXPECT_FALSE(fs::exists(folder / "codex-s1.json"));
}

TEST(SessionStoreUpdate, WritesPrivateFilesAndPassesTheStoredRecordToTheNextTransform) {
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    ScopedTempDir dir;
    {
      test::ScopedUmask umask(mask);
      increment(dir.path(), "a/b");
      increment(dir.path(), "a.b");  // differs only in a replaced character: the same file
    }
    EXPECT_EQ(storedPort(dir.path() / "claude-a_b.json"), 2);
    EXPECT_EQ(test::fileMode(dir.path() / "claude-a_b.json"), 0600u);
    EXPECT_EQ(test::fileMode(dir.path() / "claude-a_b.json.lock"), 0600u);
  }
}

TEST(SessionStoreUpdate, UnreadableOrForeignFilesReadAsAbsent) {
  struct Case {
    std::string_view name, content;
    bool replacedWhenTransformLeavesNothing;
  };
  const Case cases[] = {
      {"five bytes of garbage", "#!x\x01\x02", false},
      {"schema version 2",
       R"({"schemaVersion":2,"source":"claude","sessionID":"s","cwd":"/","state":"idle",)"
       R"("stateSince":1,"updatedAt":1,"host":{"tmux":false}})",
       false},
      {"invalid record", R"({"schemaVersion":1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const fs::path file = dir.path() / "claude-s.json";
    test::writeFile(file, std::string(c.content), 0600);
    SessionStore::update(Source::claude, "s", dir.path(),
                         [](std::optional<SessionRecord>& record) { EXPECT_FALSE(record); });
    EXPECT_EQ(test::readFile(file), c.content);  // nothing written, nothing lost
    SessionStore::update(Source::claude, "s", dir.path(), [](std::optional<SessionRecord>& record) {
      EXPECT_FALSE(record);
      record = SessionRecord(Source::claude, "s", "/", 5);
    });
    SessionStore::LoadResult loaded = SessionStore::load(file);
    ASSERT_EQ(loaded.kind, Kind::ok);
    EXPECT_EQ(loaded.record->schemaVersion, 1);
  }
}

TEST(SessionStoreUpdate, FailuresAreThrownAndLeaveNothingBehind) {
  ScopedTempDir dir;
  // The folder cannot be made: the transform is never called.
  test::writeFile(dir.path() / "plain", "x");
  bool called = false;
  EXPECT_THROW(SessionStore::update(Source::claude, "s", dir.path() / "plain/sessions",
                                    [&](std::optional<SessionRecord>&) { called = true; }),
               Error);
  EXPECT_FALSE(called);

  // The rename fails (a folder stands at the record's path): no temporary file stays, the lock is
  // released, the path is untouched.
  fs::create_directories(dir.path() / "claude-d.json/inner");
  EXPECT_THROW(increment(dir.path(), "d"), Error);
  EXPECT_TRUE(fs::is_directory(dir.path() / "claude-d.json/inner"));
  UniqueFd lock(::open((dir.path() / "claude-d.json.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(lock);
  EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// A record is replaced by a new file (readers' caches rely on the new inode); the old one leaves
// no trace, and a link standing at the record's path is replaced, never written through.
TEST(SessionStoreUpdate, ReplacingARecordPutsANewFileInPlaceAndLeavesNothingElse) {
  ScopedTempDir dir;
  const fs::path file = dir.path() / "claude-s.json";
  increment(dir.path(), "s");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  increment(dir.path(), "s");
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(storedPort(file), 2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"claude-s.json", "claude-s.json.lock"}));

  const fs::path victim = dir.path() / "victim";
  test::writeFile(victim, "keep", 0644);
  fs::remove(file);
  fs::create_symlink(victim, file);
  increment(dir.path(), "s");
  EXPECT_EQ(test::readFile(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(storedPort(file), 1);
}

// What stands at the temporary's name (a killed writer's leftover, or a planted link) is removed,
// never written through: neither a symbolic nor a hard link may reach another file.
TEST(SessionStoreUpdate, TemporaryFileIsNeverFollowedThroughALink) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ScopedTempDir dir;
    const fs::path victim = dir.path() / "victim";
    test::writeFile(victim, "keep", 0644);
    const fs::path temporary =
        dir.path() / ("." + std::string("claude-s.json.") + std::to_string(::getpid()) + ".tmp");
    if (hard) {
      fs::create_hard_link(victim, temporary);
    } else {
      fs::create_symlink(victim, temporary);
    }
    increment(dir.path(), "s");
    EXPECT_EQ(test::readFile(victim), "keep");
    EXPECT_EQ(test::fileMode(victim), 0644u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_EQ(SessionStore::load(dir.path() / "claude-s.json").kind, Kind::ok);
  }
}

// A lock file planted as a link (to ~/.bashrc, or to a file that does not exist yet), a hard link,
// a FIFO or a folder makes the update fail before anything is opened through it, created or
// chmodded; the record is not written.
TEST(SessionStoreUpdate, LockFileThatIsNotAPrivateFileRefusesTheUpdate) {
  enum class Plant { link, danglingLink, hardLink, fifo, folder };
  for (Plant plant :
       {Plant::link, Plant::danglingLink, Plant::hardLink, Plant::fifo, Plant::folder}) {
    SCOPED_TRACE(static_cast<int>(plant));
    ScopedTempDir dir;
    const fs::path victim = dir.path() / "bashrc";
    const fs::path lock = dir.path() / "claude-s.json.lock";
    if (plant != Plant::danglingLink) test::writeFile(victim, "keep", 0644);
    switch (plant) {
      case Plant::link:
      case Plant::danglingLink:
        fs::create_symlink(victim, lock);
        break;
      case Plant::hardLink:
        fs::create_hard_link(victim, lock);
        break;
      case Plant::fifo:
        ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        break;
      case Plant::folder:
        fs::create_directory(lock);
        break;
    }
    EXPECT_THROW(increment(dir.path(), "s"), Error);
    EXPECT_FALSE(fs::exists(dir.path() / "claude-s.json"));
    if (plant == Plant::danglingLink) {
      EXPECT_FALSE(fs::exists(victim));
    } else {
      EXPECT_EQ(test::readFile(victim), "keep");
      EXPECT_EQ(test::fileMode(victim), 0644u);
    }
  }
}

TEST(SessionStoreUpdate, LockFileOfAnotherUserRefusesTheUpdate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  ScopedTempDir dir;
  const fs::path lock = dir.path() / "claude-s.json.lock";
  test::writeFile(lock, "", 0600);
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  EXPECT_THROW(increment(dir.path(), "s"), Error);
  EXPECT_FALSE(fs::exists(dir.path() / "claude-s.json"));
}

// A record found through a link is no record of ours: the update starts afresh and replaces the
// link, leaving its target alone.
TEST(SessionStoreUpdate, RecordFileIsNotReadThroughALink) {
  ScopedTempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere.json";
  SessionRecord planted(Source::claude, "s", "/planted", 1);
  planted.title = "planted";
  test::writeFile(elsewhere, encodeRecord(planted), 0644);
  fs::create_symlink(elsewhere, dir.path() / "claude-s.json");
  std::optional<SessionRecord> seen;
  SessionStore::update(Source::claude, "s", dir.path(), [&](std::optional<SessionRecord>& r) {
    seen = r;
    r = SessionRecord(Source::claude, "s", "/mine", 2);
  });
  EXPECT_FALSE(seen);
  EXPECT_EQ(test::readFile(elsewhere), encodeRecord(planted));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "claude-s.json"));
}

TEST(SessionStoreUpdate, LargeRecordIsWrittenWhole) {
  ScopedTempDir dir;
  const std::string big(200000, 'x');
  SessionStore::update(Source::build, "big", dir.path(), [&](std::optional<SessionRecord>& r) {
    r = SessionRecord(Source::build, "big", "/", 1);
    r->detail = big;
  });
  SessionStore::LoadResult loaded = SessionStore::load(dir.path() / "build-big.json");
  ASSERT_EQ(loaded.kind, Kind::ok);
  EXPECT_EQ(loaded.record->detail, big);
}

// A writer waiting on a lock file that is unlinked and replaced meanwhile must not go on under the
// old file: that would let it run beside whoever holds the new one.
TEST(SessionStoreUpdate, WaiterOnAReplacedLockFileLocksTheNewOne) {
  ScopedTempDir dir;
  const fs::path lockPath = dir.path() / "claude-s.json.lock";
  increment(dir.path(), "s");
  std::jthread writer;  // declared first: joined after both locks below are released
  UniqueFd oldLock(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(oldLock.get(), LOCK_EX), 0);

  writer = std::jthread([&] { increment(dir.path(), "s"); });
  ASSERT_TRUE(waitUntil([&] { return someoneWaitsFor(lockPath); }));
  ASSERT_EQ(::unlink(lockPath.c_str()), 0);
  UniqueFd newLock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(newLock.get(), LOCK_EX), 0);
  oldLock.reset();

  EXPECT_TRUE(waitUntil([&] { return someoneWaitsFor(lockPath); }));
  EXPECT_EQ(storedPort(dir.path() / "claude-s.json"), 1);  // not written under our lock
  newLock.reset();
  writer.join();
  EXPECT_EQ(storedPort(dir.path() / "claude-s.json"), 2);
}

// Two updates in one process exclude each other too: the lock belongs to each open file.
TEST(SessionStoreUpdate, ThreadsOfOneProcessDoNotLoseUpdates) {
  ScopedTempDir dir;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        try {
          increment(dir.path(), "t");
        } catch (const Error&) {
          ++failures;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(storedPort(dir.path() / "claude-t.json"), 200);
}

TEST(SessionStoreUpdate, ProcessesDoingReadIncrementWriteLoseNothing) {
  for (int processes : {2, 8}) {
    SCOPED_TRACE(processes);
    ScopedTempDir dir;
    int start[2];  // every child waits until the last one is forked, so all of them overlap
    ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
      children.push_back(forkChild([&] {
        ::close(start[1]);
        char byte;
        if (::read(start[0], &byte, 1) != 0) return 2;
        for (int i = 0; i < 200; ++i) increment(dir.path(), "shared");
        return 0;
      }));
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) EXPECT_EQ(waitExit(pid), 0);
    EXPECT_EQ(storedPort(dir.path() / "claude-shared.json"), 200 * processes);
  }
}

// Writers are killed with SIGKILL at random moments while this process keeps reading: every read
// sees a whole, valid document, and the file holds at least the last update a writer reported done.
TEST(SessionStoreUpdate, ReadersNeverSeePartialDocumentsWhileWritersAreKilled) {
  ScopedTempDir dir;
  const fs::path file = dir.path() / "claude-k.json";
  int reports[2];
  ASSERT_EQ(::pipe2(reports, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(reports[0], F_SETFL, O_NONBLOCK), 0);
  std::int64_t lastReported = 0;
  auto drainReports = [&] {
    std::int64_t value = 0;
    while (::read(reports[0], &value, sizeof value) == sizeof value)
      lastReported = std::max(lastReported, value);
  };
  auto startWriter = [&] {
    return forkChild([&] {
      for (;;) {
        std::int64_t written = 0;
        SessionStore::update(Source::claude, "k", dir.path(), [&](std::optional<SessionRecord>& r) {
          if (!r) r = SessionRecord(Source::claude, "k", "/w", 1);
          r->port = r->port.value_or(0) + 1;
          r->detail = std::string(20000 + static_cast<std::size_t>(*r->port % 5000), 'd');
          written = *r->port;
        });
        if (::write(reports[1], &written, sizeof written) != sizeof written) return 1;
      }
    });
  };
  increment(dir.path(), "k");
  std::vector<pid_t> writers;
  for (int i = 0; i < 3; ++i) writers.push_back(startWriter());

  std::mt19937 random(7);
  SessionStore::LoadCache cache;
  std::int64_t seen = 0;
  int bad = 0;
  for (int kill = 0; kill < 60; ++kill) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(200 + random() % 3000);
    // A few reads between kills however slow a read is (sanitizers, a loaded machine).
    for (int reads = 0; reads < 3 || std::chrono::steady_clock::now() < until; ++reads) {
      drainReports();
      std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(dir.path(), cache);
      if (all.size() != 1 || all[0].kind != Kind::ok) {
        ++bad;
        continue;
      }
      std::int64_t port = all[0].record->port.value_or(-1);
      if (port < seen) ++bad;  // a reader never goes back in time
      seen = std::max(seen, port);
    }
    std::size_t victim = random() % writers.size();
    ::kill(writers[victim], SIGKILL);
    waitExit(writers[victim]);
    writers[victim] = startWriter();
  }
  for (pid_t pid : writers) {
    ::kill(pid, SIGKILL);
    waitExit(pid);
  }
  ::close(reports[1]);
  drainReports();
  ::close(reports[0]);

  EXPECT_GT(seen, 1);  // the reader saw the writers' updates, not only the first record
  EXPECT_EQ(bad, 0);
  EXPECT_GT(lastReported, 0);
  EXPECT_GE(storedPort(file), lastReported);
  increment(dir.path(), "k");  // a killed writer's lock is gone with it
  EXPECT_GE(storedPort(file), lastReported + 1);
}

TEST(SessionStoreLoad, ClassifiesSchemaAndValidity) {
  struct Case {
    std::string_view name, content;
    Kind kind;
  };
  const Case cases[] = {
      {"valid",
       R"({"schemaVersion":1,"source":"git","sessionID":"g","cwd":"/","state":"done",)"
       R"("stateSince":1,"updatedAt":1,"host":{"tmux":false}})",
       Kind::ok},
      {"schema 2", R"({"schemaVersion":2,"anything":"else"})", Kind::unsupported},
      {"schema 2.0 is the whole number 2", R"({"schemaVersion":2.0})", Kind::unsupported},
      {"schema as a string", R"({"schemaVersion":"1","source":"git"})", Kind::corrupt},
      {"schema 1.5", R"({"schemaVersion":1.5})", Kind::corrupt},
      {"no schema", R"({"source":"git"})", Kind::corrupt},
      {"schema 1 but invalid", R"({"schemaVersion":1})", Kind::corrupt},
      {"not an object", "[2]", Kind::corrupt},
      {"not JSON", "\x89PNG", Kind::corrupt},
      {"empty", "", Kind::corrupt},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "x.json";
    test::writeFile(file, std::string(c.content), 0600);
    SessionStore::LoadResult result = SessionStore::load(file);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.location, file);
    EXPECT_EQ(result.record.has_value(), c.kind == Kind::ok);
  }
  EXPECT_EQ(SessionStore::load(dir.path() / "missing.json").kind, Kind::corrupt);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  EXPECT_EQ(SessionStore::load(dir.path() / "fifo.json").kind, Kind::corrupt);  // no hang
}

TEST(SessionStoreLoadAll, ListsRecordFilesInNameOrderAndSkipsTheRest) {
  ScopedTempDir dir;
  for (std::string_view name : {"b.json", "a.json", "c.json"})
    test::writeFile(dir.path() / name, validDocument(name), 0600);
  for (std::string_view name : {".hidden.json", "x.JSON", "x.Json", "b.json.lock",
                                ".b.json.123.tmp", "x.jsonx", "json", "notes.txt"})
    test::writeFile(dir.path() / name, validDocument("skipped"), 0600);
  std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(dir.path());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].location, dir.path() / "a.json");
  EXPECT_EQ(all[1].location, dir.path() / "b.json");
  EXPECT_EQ(all[2].location, dir.path() / "c.json");
  for (const auto& result : all) EXPECT_EQ(result.kind, Kind::ok);
}

TEST(SessionStoreLoadAll, SizeLimitIsExact) {
  ScopedTempDir dir;
  // Trailing white space keeps the document valid, so only the size decides.
  std::string document = validDocument("s");
  test::writeFile(dir.path() / "at.json",
                  document + std::string(SessionStore::maxFileSize - document.size(), ' '), 0600);
  test::writeFile(dir.path() / "over.json",
                  document + std::string(SessionStore::maxFileSize + 1 - document.size(), ' '),
                  0600);
  std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(dir.path());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].kind, Kind::ok);
  EXPECT_EQ(all[1].kind, Kind::corrupt);
}

TEST(SessionStoreLoadAll, EntriesThatAreNotRegularFilesAreCorruptAndNeverBlock) {
  ScopedTempDir dir;
  test::writeFile(dir.path() / "real.json", validDocument("r"), 0600);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.json");
  fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  SessionStore::LoadCache cache;
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<SessionStore::LoadResult> all = SessionStore::loadAll(dir.path(), cache);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].kind, Kind::corrupt);  // fifo.json
    EXPECT_EQ(all[1].kind, Kind::corrupt);  // folder.json
    EXPECT_EQ(all[2].kind, Kind::corrupt);  // link.json
    EXPECT_EQ(all[3].kind, Kind::ok);       // real.json
  }
}

TEST(SessionStoreLoadAll, CacheSkipsUnchangedFilesAndRereadsReplacedOnes) {
  ScopedTempDir dir;
  const fs::path kept = dir.path() / "claude-kept.json";
  const fs::path broken = dir.path() / "claude-broken.json";
  increment(dir.path(), "kept");
  increment(dir.path(), "changed");
  const std::string brokenLater = validDocument("broken");
  test::writeFile(broken, std::string(brokenLater.size(), '#'), 0600);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the files' times settle
  SessionStore::LoadCache cache;
  std::vector<SessionStore::LoadResult> first = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(cache.entries.size(), 3u);

  // Unchanged by time, size and inode: the cached results stand even though the bytes differ.
  std::string keptLater = test::readFile(kept);
  keptLater.replace(keptLater.find("\"port\":1"), 8, "\"port\":7");
  rewriteInPlaceKeepingTime(kept, keptLater);
  rewriteInPlaceKeepingTime(broken, brokenLater);
  increment(dir.path(), "changed");
  std::vector<SessionStore::LoadResult> second = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], first[0]);  // broken: corrupt reused, not read
  EXPECT_EQ(second[0].kind, Kind::corrupt);
  EXPECT_EQ(second[1].record->port, 2);  // changed: read again
  EXPECT_EQ(second[2], first[2]);        // kept: not read

  // A rename that keeps size and time to the nanosecond still changes the inode.
  struct stat before {};
  ASSERT_EQ(::stat(kept.c_str(), &before), 0);
  const fs::path replacement = dir.path() / ".replacement";
  std::string same = encodeRecord(*first[2].record);
  same.replace(same.find("\"kept\""), 6, "\"KEPT\"");
  test::writeFile(replacement, same, 0600);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
  ASSERT_EQ(::rename(replacement.c_str(), kept.c_str()), 0);
  std::vector<SessionStore::LoadResult> third = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(third.size(), 3u);
  ASSERT_EQ(third[2].kind, Kind::ok);
  EXPECT_EQ(third[2].record->sessionID, "KEPT");

  // A deleted file leaves the results and the cache.
  fs::remove(broken);
  std::vector<SessionStore::LoadResult> fourth = SessionStore::loadAll(dir.path(), cache);
  EXPECT_EQ(fourth.size(), 2u);
  EXPECT_EQ(cache.entries.count(broken.native()), 0u);
  EXPECT_EQ(cache.entries.size(), 2u);
}

// File times are coarse (a clock tick) and the inode a rename frees is reused by the next write,
// so a record rewritten twice within one tick can come back with the time, size and inode it had
// when it was read. A file read while its times were that recent is therefore read again.
TEST(SessionStoreLoadAll, RecentFileIsReadAgainThoughTimeSizeAndInodeMatch) {
  ScopedTempDir dir;
  const fs::path file = dir.path() / "claude-a.json";
  increment(dir.path(), "a");
  SessionStore::LoadCache cache;
  ASSERT_EQ(SessionStore::loadAll(dir.path(), cache).size(), 1u);

  std::string later = test::readFile(file);
  later.replace(later.find("\"port\":1"), 8, "\"port\":2");
  rewriteInPlaceKeepingTime(file, later);
  const std::vector<SessionStore::LoadResult> again = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].kind, Kind::ok);
  EXPECT_EQ(again[0].record->port, 2);
}

// A folder whose times were safely past when it was listed is not listed again while they stay:
// a file rewritten in place (which no writer of the store does) is seen once the folder changes,
// and every write, being a rename, changes it.
TEST(SessionStoreLoadAll, SettledFolderIsNotListedAgainUntilItChanges) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  increment(dir.path(), "b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the folder's times settle
  SessionStore::LoadCache cache;
  const std::vector<SessionStore::LoadResult> first = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(first.size(), 2u);

  test::writeFile(dir.path() / "claude-a.json", validDocument("a", 12345), 0600);
  EXPECT_EQ(SessionStore::loadAll(dir.path(), cache), first);
  increment(dir.path(), "b");
  const std::vector<SessionStore::LoadResult> second = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].record->port, 12345);
  EXPECT_EQ(second[1].record->port, 2);

  // The same cache given another folder does not answer for it.
  ScopedTempDir other;
  increment(other.path(), "c");
  const std::vector<SessionStore::LoadResult> elsewhere =
      SessionStore::loadAll(other.path(), cache);
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_EQ(elsewhere[0].record->sessionID, "c");
}

// Times are coarse: a folder time not safely before the listing could be shared by a change right
// after it, so such a folder is listed, and its files checked, on every pass.
TEST(SessionStoreLoadAll, FolderTimeNotSafelyPastIsListedEveryTime) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  const timespec future[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), future, 0), 0);
  SessionStore::LoadCache cache;
  ASSERT_EQ(SessionStore::loadAll(dir.path(), cache).size(), 1u);
  EXPECT_FALSE(cache.listing);
  test::writeFile(dir.path() / "claude-a.json", validDocument("a", 77), 0600);
  const std::vector<SessionStore::LoadResult> again = SessionStore::loadAll(dir.path(), cache);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].record->port, 77);
}

TEST(SessionStoreLoadAll, FolderThatCannotBeListedGivesNothingAndEmptiesTheCache) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  SessionStore::LoadCache cache;
  EXPECT_EQ(SessionStore::loadAll(dir.path(), cache).size(), 1u);
  EXPECT_TRUE(SessionStore::loadAll(dir.path() / "missing", cache).empty());
  EXPECT_TRUE(cache.entries.empty());
  test::writeFile(dir.path() / "plain", "x");
  EXPECT_TRUE(SessionStore::loadAll(dir.path() / "plain").empty());
}

// A pass that finds nothing changed gives the very snapshot of the last one; a change, a new one
// with a higher generation that still shares every result that did not change.
TEST(SessionStoreLoadAll, SnapshotIsSharedUntilSomethingChanges) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  increment(dir.path(), "b");
  SessionStore::LoadCache cache;
  const auto first = SessionStore::loadSnapshot(dir.path(), cache);
  ASSERT_EQ(first->results.size(), 2u);
  // Files too recent to trust are read again, but they read the same.
  EXPECT_EQ(SessionStore::loadSnapshot(dir.path(), cache), first);
  increment(dir.path(), "b");
  const auto second = SessionStore::loadSnapshot(dir.path(), cache);
  ASSERT_EQ(second->results.size(), 2u);
  EXPECT_GT(second->generation, first->generation);
  EXPECT_EQ(second->results[0], first->results[0]);
  EXPECT_EQ(second->results[1]->record->port, 2);
  EXPECT_EQ(first->results[1]->record->port, 1);  // what was handed out stays as it was
}

// Told which files changed (as the app's folder watcher tells it), a pass looks at those alone:
// changed, new and deleted ones, and any still too recent to trust. Names that are no record file
// are passed over.
TEST(SessionStoreLoadAll, NamedPassReadsOnlyTheNamedFiles) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  increment(dir.path(), "b");
  increment(dir.path(), "c");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the files' times settle
  SessionStore::LoadCache cache;
  const auto first = SessionStore::loadSnapshot(dir.path(), cache);
  ASSERT_EQ(first->results.size(), 3u);

  increment(dir.path(), "a");
  increment(dir.path(), "d");
  // A time ahead of the clock is never safely past, however long the test takes.
  const timespec future[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "claude-d.json").c_str(), future, 0), 0);
  fs::remove(dir.path() / "claude-c.json");
  test::writeFile(dir.path() / "claude-b.json", validDocument("b", 50), 0600);  // not named
  const auto named = SessionStore::loadSnapshot(
      dir.path(), cache,
      {"claude-a.json", "claude-d.json", "claude-c.json", "claude-a.json", ".claude-b.json.1.tmp",
       "claude-b.json.lock", "../claude-b.json", "missing.json"});
  ASSERT_EQ(named->results.size(), 3u);
  EXPECT_GT(named->generation, first->generation);
  EXPECT_EQ(named->results[0]->record->port, 2);      // a, read again
  EXPECT_EQ(named->results[1], first->results[1]);   // b, not looked at
  EXPECT_EQ(named->results[2]->record->sessionID, "d");
  EXPECT_EQ(named->results[2]->location, dir.path() / "claude-d.json");
  EXPECT_EQ(cache.entries.count((dir.path() / "claude-c.json").native()), 0u);

  // Nothing named: d is still too recent to trust, so it is read again; it reads the same, and the
  // snapshot stands.
  EXPECT_EQ(SessionStore::loadSnapshot(dir.path(), cache, {}), named);
  test::writeFile(dir.path() / "claude-d.json", validDocument("d", 9), 0600);
  const auto recent = SessionStore::loadSnapshot(dir.path(), cache, {});
  EXPECT_EQ(recent->results[2]->record->port, 9);
  EXPECT_EQ(recent->results[1]->record->port, 1);

  // Named, b is read at last; a full pass agrees with the named ones.
  const auto withB = SessionStore::loadSnapshot(dir.path(), cache, {"claude-b.json"});
  EXPECT_EQ(withB->results[1]->record->port, 50);
  SessionStore::LoadCache fresh;
  EXPECT_EQ(SessionStore::loadAll(dir.path(), fresh), SessionStore::loadAll(dir.path(), cache));
}

// A named pass builds on a full one of the same folder: without one, or for another folder, or
// for a folder replaced under the same path, it is a full pass.
TEST(SessionStoreLoadAll, NamedPassFallsBackToAFullListing) {
  ScopedTempDir dir;
  increment(dir.path(), "a");
  SessionStore::LoadCache cache;
  EXPECT_EQ(SessionStore::loadSnapshot(dir.path(), cache, {})->results.size(), 1u);

  ScopedTempDir other;
  increment(other.path(), "x");
  increment(other.path(), "y");
  EXPECT_EQ(SessionStore::loadSnapshot(other.path(), cache, {})->results.size(), 2u);

  const fs::path folder = dir.path() / "sessions";
  increment(folder, "s");
  EXPECT_EQ(SessionStore::loadSnapshot(folder, cache)->results.size(), 1u);
  fs::rename(folder, dir.path() / "old");
  increment(folder, "t");
  increment(folder, "u");
  const auto replaced = SessionStore::loadSnapshot(folder, cache, {"claude-t.json"});
  ASSERT_EQ(replaced->results.size(), 2u);
  EXPECT_EQ(replaced->results[1]->record->sessionID, "u");
}

TEST(SessionStoreRemove, DeletesRecordAndLockAndIgnoresMissingFiles) {
  ScopedTempDir dir;
  increment(dir.path(), "a/b");
  SessionRecord record(Source::claude, "a.b", "/", 0);  // same file name as "a/b"
  SessionStore::remove(record, dir.path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  SessionStore::remove(record, dir.path());
  SessionStore::remove(record, dir.path() / "missing");
}

TEST(SessionStoreRemove, LeavesARecordAloneWhileAWriterHoldsItsLock) {
  ScopedTempDir dir;
  increment(dir.path(), "busy");
  UniqueFd lock(::open((dir.path() / "claude-busy.json.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  SessionStore::remove(SessionRecord(Source::claude, "busy", "/", 0), dir.path());
  EXPECT_TRUE(fs::exists(dir.path() / "claude-busy.json"));
  lock.reset();
  SessionStore::remove(SessionRecord(Source::claude, "busy", "/", 0), dir.path());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

UniqueFd bindDatagram(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1)
    return UniqueFd();
  return fd;
}

int pendingDatagrams(int fd) {
  int count = 0;
  char byte;
  while (::recv(fd, &byte, 1, 0) == 1) ++count;
  return count;
}

TEST(SessionStoreNotification, PostsOneByteToTheAppsSocketAndIgnoresFailures) {
  ScopedTempDir dir;
  ScopedEnv support("TOBRISK_HOME", dir.path().string());
  SessionStore::postChangeNotification();  // nobody listening: nothing happens

  UniqueFd listener = bindDatagram(dir.path() / "notify.sock");
  ASSERT_TRUE(listener);
  SessionStore::postChangeNotification();
  SessionStore::postChangeNotification();
  EXPECT_EQ(pendingDatagrams(listener.get()), 2);

  // A full queue never blocks the writer.
  for (int i = 0; i < 5000; ++i) SessionStore::postChangeNotification();
  EXPECT_GT(pendingDatagrams(listener.get()), 0);
}

TEST(SessionStoreNotification, IgnoresASocketOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the socket away";
  ScopedTempDir dir;
  ScopedEnv support("TOBRISK_HOME", dir.path().string());
  UniqueFd listener = bindDatagram(dir.path() / "notify.sock");
  ASSERT_TRUE(listener);
  ASSERT_EQ(::chown((dir.path() / "notify.sock").c_str(), 65534, 65534), 0);
  SessionStore::postChangeNotification();
  EXPECT_EQ(pendingDatagrams(listener.get()), 0);
}

}  // namespace
}  // namespace tobrisk
