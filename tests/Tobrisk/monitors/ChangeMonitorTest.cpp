#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "monitors/ChangeMonitor.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "app/Shell.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

bool isTreeID(const std::string& id) {
  return id.size() == 40 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

// "tobrisk-index-" and a canonical upper-case UUID.
bool isIndexName(const std::string& name) {
  const std::string prefix = "tobrisk-index-";
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = name[prefix.size() + i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-'
               : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// Real git on repositories in a temporary folder, a user of their own (no global git config) and
// English texts; the temporary index files go to a folder the test can inspect.
class ChangeMonitorTest : public ::testing::Test {
 protected:
  ChangeMonitorTest()
      : home_("HOME", (dir_.path() / "home").string()),
        noSystemConfig_("GIT_CONFIG_NOSYSTEM", "1"),
        prefs_(dir_.path() / "settings.json") {
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(tmp());
    prefs_.setLanguage(AppLanguage::en);
    L10n::useSettings(&prefs_);
    useMonitor(Shell::searchFolders());
  }
  ~ChangeMonitorTest() override {
    // No worker may outlive the loop it reports to.
    if (monitor_) loop_.runUntil([&] { return !monitor_->busy(); });
    L10n::useSettings(nullptr);
  }

  fs::path tmp() const { return dir_.path() / "tmp"; }

  void useMonitor(std::vector<fs::path> folders) {
    if (monitor_) settle();
    monitor_ = std::make_unique<ChangeMonitor>(loop_, ChangeMonitor::Options{folders, tmp()});
    monitor_->onChange = [this] { ++changes_; };
  }
  ChangeMonitor& monitor() { return *monitor_; }

  static std::string gitPath() { return Shell::find("git").value_or("/usr/bin/git"); }

  static std::string git(const fs::path& cwd, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"-c", "user.name=Test", "-c", "user.email=test@example.com"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto result = Shell::runBlocking(gitPath(), all, cwd.string(), {}, 20);
    EXPECT_TRUE(result && result->status == 0) << arguments.front();
    return result ? result->output : "";
  }

  // A repository with the files committed; its canonical path.
  fs::path repository(const std::string& name, const std::map<std::string, std::string>& files) {
    const fs::path repo = dir_.path() / name;
    fs::create_directories(repo);
    git(repo, {"init", "-q"});
    for (const auto& [path, text] : files) test::writeFile(repo / path, text);
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "start"});
    return fs::canonical(repo);
  }

  SessionRecord agent(Source source, const std::string& id, const fs::path& cwd, double turn,
                      SessionState state = SessionState::working) {
    SessionRecord record(source, id, cwd.string(), loop_.now());
    record.state = state;
    record.turnStartedAt = turn;
    return record;
  }

  void refresh(const std::vector<SessionRecord>& sessions, bool enabled = true) {
    monitor_->observe(sessions, enabled, loop_.now());
  }
  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !monitor_->busy(); }));
  }

  // One refresh with the record running and a settled baseline, the edit, then the record done at
  // one refresh and settled.
  void turn(SessionRecord record, const std::function<void()>& edit) {
    refresh({record});
    settle();
    edit();
    record.state = SessionState::done;
    refresh({record});
    settle();
  }

  std::vector<std::string> leftIndexFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp()))
      if (entry.path().filename().string().starts_with("tobrisk-index-"))
        names.push_back(entry.path().filename().string());
    return names;
  }

  ScopedTempDir dir_;
  ScopedEnv home_, noSystemConfig_;
  Preferences prefs_;
  test::ManualMainLoop loop_;
  std::unique_ptr<ChangeMonitor> monitor_;
  int changes_ = 0;
};

TEST_F(ChangeMonitorTest, TurnThatEditsTwoFilesPublishesOneRecordAndItsChangeSet) {
  const fs::path repo = repository("work", {{"a.txt", "1\n2\n3\n"}, {"b.txt", "x\n"}});
  // Work the user has staged but not committed is part of both snapshots and stays staged.
  test::writeFile(repo / "staged.txt", "mine\n");
  git(repo, {"add", "staged.txt"});
  const std::string index = test::readFile(repo / ".git/index");

  SessionRecord claude = agent(Source::claude, "s1", repo / "sub", loop_.now() + 1);
  fs::create_directories(repo / "sub");
  refresh({claude});
  EXPECT_TRUE(monitor().busy());
  EXPECT_EQ(changes_, 0);
  settle();
  test::writeFile(repo / "a.txt", "1\nchanged\n3\n4\n");
  test::writeFile(repo / "b.txt", "x\ny\n");
  claude.state = SessionState::done;
  loop_.advance(7);
  for (int i = 0; i < 3; ++i) {
    refresh({claude});
    settle();
  }

  SessionRecord expected(Source::git, "changes-claude-s1", repo.string(), loop_.now());
  expected.state = SessionState::done;
  expected.tool = "Changes";
  expected.summary = "2 files \u00b7 +3 \u22121";
  expected.detail = "Claude Code \u00b7 sub";
  expected.lastEvent = "claude";
  ASSERT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(monitor().records()[0], expected);
  EXPECT_EQ(changes_, 1);

  ASSERT_EQ(monitor().sets().size(), 1u);
  const ChangeSet& set = monitor().sets().at("changes-claude-s1");
  EXPECT_EQ(set.repo, repo.string());
  EXPECT_TRUE(isTreeID(set.base));
  EXPECT_TRUE(isTreeID(set.end));
  EXPECT_EQ(set.files, (std::vector<FileChange>{{"a.txt", std::nullopt, 2, 1, false},
                                                {"b.txt", std::nullopt, 1, 0, false}}));
  // The trees are real objects of the repository, and the baseline holds the staged file.
  EXPECT_EQ(git(repo, {"cat-file", "-t", set.end}), "tree\n");
  EXPECT_EQ(git(repo, {"show", set.base + ":staged.txt"}), "mine\n");

  EXPECT_EQ(test::readFile(repo / ".git/index"), index);
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), " M a.txt\n M b.txt\nA  staged.txt\n");
  EXPECT_TRUE(leftIndexFiles().empty());
}

TEST_F(ChangeMonitorTest, RenamedDeletedBinaryAndNewFilesAreListedInGitsOrder) {
  const fs::path repo = repository(
      "work", {{"gone.txt", "bye\n"}, {"old.txt", "same text\nover lines\n"}, {"keep", "k\n"}});
  turn(agent(Source::codex, "s2", repo, loop_.now()), [&] {
    fs::rename(repo / "old.txt", repo / "moved.txt");
    fs::remove(repo / "gone.txt");
    test::writeFile(repo / "bin.dat", std::string("\0\1\2\0", 4));
    test::writeFile(repo / "new file.txt", "one\ntwo\n");
  });
  ASSERT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(monitor().records()[0].summary, "4 files \u00b7 +2 \u22121");
  EXPECT_EQ(monitor().records()[0].detail, "Codex \u00b7 work");
  EXPECT_EQ(monitor().sets().at("changes-codex-s2").files,
            (std::vector<FileChange>{{"bin.dat", std::nullopt, 0, 0, true},
                                     {"gone.txt", std::nullopt, 0, 1, false},
                                     {"moved.txt", "old.txt", 0, 0, false},
                                     {"new file.txt", std::nullopt, 2, 0, false}}));
}

TEST_F(ChangeMonitorTest, UntrackedFilesCountUnlessIgnoredOrMoreThanTheLimit) {
  struct Case {
    std::size_t untracked;
    bool summarized;
  };
  const Case cases[] = {{ChangeMonitor::untrackedLimit - 1, true},
                        {ChangeMonitor::untrackedLimit + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.untracked);
    const fs::path repo =
        repository("repo-" + std::to_string(c.untracked), {{".gitignore", "*.log\n"}});
    for (std::size_t i = 0; i < c.untracked; ++i)
      test::writeFile(repo / "many" / std::to_string(i), "");
    useMonitor(Shell::searchFolders());
    turn(agent(Source::claude, "s", repo, loop_.now()), [&] {
      test::writeFile(repo / "new.txt", "hello\n");
      test::writeFile(repo / "debug.log", "ignored\n");
    });
    if (!c.summarized) {
      EXPECT_TRUE(monitor().records().empty());
      continue;
    }
    ASSERT_EQ(monitor().records().size(), 1u);
    EXPECT_EQ(monitor().records()[0].summary, "1 file \u00b7 +1 \u22120");
    EXPECT_EQ(monitor().sets().at("changes-claude-s").files,
              (std::vector<FileChange>{{"new.txt", std::nullopt, 1, 0, false}}));
  }
}

TEST_F(ChangeMonitorTest, TurnsWithoutABaselineOrWithoutChangesGiveNoRecord) {
  const fs::path repo = repository("work", {{"a.txt", "a\n"}});
  const double start = loop_.now();
  // Nothing changed.
  turn(agent(Source::claude, "same", repo, start), [] {});
  // Done without ever being seen running: began and ended between two refreshes.
  refresh({agent(Source::claude, "unseen", repo, start + 2, SessionState::done)});
  settle();
  // Already running before the app started.
  turn(agent(Source::claude, "early", repo, start - 1.5),
       [&] { test::writeFile(repo / "a.txt", "early\n"); });
  // Records that are not agents, or have no turn, start nothing.
  SessionRecord build = agent(Source::build, "b", repo, start);
  SessionRecord noTurn = agent(Source::claude, "noturn", repo, start);
  noTurn.turnStartedAt.reset();
  refresh({build, noTurn});
  EXPECT_FALSE(monitor().busy());
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_EQ(changes_, 0);

  // A turn just inside the second of slack before the start is counted.
  turn(agent(Source::claude, "early", repo, start - 0.5),
       [&] { test::writeFile(repo / "a.txt", "later\n"); });
  ASSERT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(monitor().records()[0].sessionID, "changes-claude-early");
}

TEST_F(ChangeMonitorTest, FailedTurnIsNotSummarizedAndTheNextTurnTakesANewBaseline) {
  const fs::path repo = repository("work", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  SessionRecord claude = agent(Source::claude, "s", repo, loop_.now());
  refresh({claude});
  settle();
  test::writeFile(repo / "a.txt", "a\nfailed turn\n");
  claude.state = SessionState::failed;
  refresh({claude});
  settle();
  EXPECT_TRUE(monitor().records().empty());

  loop_.advance(10);
  turn(agent(Source::claude, "s", repo, loop_.now()),
       [&] { test::writeFile(repo / "b.txt", "b\nnext turn\n"); });
  ASSERT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(monitor().sets().at("changes-claude-s").files,
            (std::vector<FileChange>{{"b.txt", std::nullopt, 1, 0, false}}));
}

TEST_F(ChangeMonitorTest, LaterSummaryReplacesTheAgentsRecordAndEachAgentCountsTheWholeTree) {
  const fs::path repo = repository("work", {{"a", "a\n"}, {"b", "b\n"}, {"c", "c\n"}});
  SessionRecord claude = agent(Source::claude, "one", repo, loop_.now());
  SessionRecord codex = agent(Source::codex, "two", repo, loop_.now());
  refresh({claude, codex});
  settle();
  test::writeFile(repo / "a", "a\n1\n");
  claude.state = SessionState::done;
  refresh({claude, codex});
  settle();
  test::writeFile(repo / "b", "b\n2\n");
  codex.state = SessionState::done;
  refresh({claude, codex});
  settle();
  ASSERT_EQ(monitor().records().size(), 2u);
  EXPECT_EQ(monitor().records()[0].sessionID, "changes-claude-one");
  EXPECT_EQ(monitor().records()[1].sessionID, "changes-codex-two");
  // Codex's turn spanned claude's edit as well as its own.
  EXPECT_EQ(monitor().records()[1].summary, "2 files \u00b7 +2 \u22120");

  loop_.advance(60);
  turn(agent(Source::claude, "one", repo, loop_.now()),
       [&] { test::writeFile(repo / "c", "c\n3\n"); });
  ASSERT_EQ(monitor().records().size(), 2u);
  EXPECT_EQ(monitor().records()[0].sessionID, "changes-codex-two");
  EXPECT_EQ(monitor().records()[1].sessionID, "changes-claude-one");
  EXPECT_EQ(monitor().records()[1].stateSince, loop_.now());
  EXPECT_EQ(monitor().sets().size(), 2u);
  EXPECT_EQ(monitor().sets().at("changes-claude-one").files,
            (std::vector<FileChange>{{"c", std::nullopt, 1, 0, false}}));
  EXPECT_EQ(changes_, 3);
}

TEST_F(ChangeMonitorTest, RecordExpiresAtTheFirstRefreshHalfAnHourAfterItWasMade) {
  const fs::path repo = repository("work", {{"a", "a\n"}});
  turn(agent(Source::claude, "s", repo, loop_.now()), [&] { test::writeFile(repo / "a", "b\n"); });
  ASSERT_EQ(monitor().records().size(), 1u);
  loop_.advance(ChangeMonitor::recordLifetime - 1);
  refresh({});
  EXPECT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(changes_, 1);
  loop_.advance(1);
  refresh({});
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_TRUE(monitor().sets().empty());
  EXPECT_EQ(changes_, 2);
  refresh({});
  EXPECT_EQ(changes_, 2);
}

TEST_F(ChangeMonitorTest, SwitchingOffClearsOnceAndATurnStartedBeforeIsSummarizedWhenBackOn) {
  const fs::path repo = repository("work", {{"a", "a\n"}, {"b", "b\n"}});
  turn(agent(Source::claude, "s", repo, loop_.now()),
       [&] { test::writeFile(repo / "a", "a\n1\n"); });
  ASSERT_EQ(monitor().records().size(), 1u);

  loop_.advance(5);
  SessionRecord next = agent(Source::claude, "s", repo, loop_.now());
  refresh({next});
  settle();
  test::writeFile(repo / "b", "b\n2\n");
  next.state = SessionState::done;
  refresh({next}, false);
  EXPECT_TRUE(monitor().records().empty());
  EXPECT_TRUE(monitor().sets().empty());
  EXPECT_EQ(changes_, 2);
  refresh({next}, false);
  loop_.advance(ChangeMonitor::recordLifetime * 2);
  refresh({next}, false);
  EXPECT_FALSE(monitor().busy());
  EXPECT_EQ(changes_, 2);

  refresh({next});
  settle();
  ASSERT_EQ(monitor().records().size(), 1u);
  EXPECT_EQ(monitor().records()[0].summary, "1 file \u00b7 +1 \u22120");
  EXPECT_EQ(changes_, 3);
}

TEST_F(ChangeMonitorTest, WithoutGitOrOutsideARepositoryNothingIsShownOrLeftBehind) {
  const fs::path repo = repository("work", {{"a", "a\n"}});
  const fs::path plain = dir_.path() / "plain";
  fs::create_directories(plain);
  struct Case {
    std::string name;
    std::vector<fs::path> folders;
    fs::path cwd;
  };
  const Case cases[] = {{"no git", {dir_.path() / "nothing"}, repo},
                        {"plain folder", Shell::searchFolders(), plain},
                        {"missing folder", Shell::searchFolders(), dir_.path() / "missing"},
                        {"empty folder", Shell::searchFolders(), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useMonitor(c.folders);
    turn(agent(Source::claude, "s", c.cwd, loop_.now()),
         [&] { test::writeFile(repo / "a", test::readFile(repo / "a") + "more\n"); });
    EXPECT_TRUE(monitor().records().empty());
    EXPECT_EQ(changes_, 0);
    EXPECT_TRUE(leftIndexFiles().empty());
  }
}

// A git that logs every call with its GIT_INDEX_FILE, and fails one command after leaving git's
// lock file, as a git stopped at its time-out would.
class ChangeMonitorFakeGitTest : public ChangeMonitorTest {
 protected:
  void useGit(const std::string& failing) {
    test::writeFile(dir_.path() / "bin/git",
                    "#!/bin/sh\n"
                    "printf '%s|%s\\n' \"$*\" \"$GIT_INDEX_FILE\" >> '" +
                        log().string() +
                        "'\n"
                        "if [ \"$1\" = '" +
                        failing +
                        "' ]; then : > \"$GIT_INDEX_FILE.lock\"; exit 1; fi\n"
                        "exec '" +
                        gitPath() + "' \"$@\"\n",
                    0755);
    fs::remove(log());
    useMonitor({dir_.path() / "bin"});
  }
  fs::path log() const { return dir_.path() / "git.log"; }
  // The logged calls as "arguments|index file".
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(log()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(ChangeMonitorFakeGitTest, OneTurnThroughAwaitingTakesOneBaselineAndOneSummary) {
  const fs::path repo = repository("work", {{"a", "a\n"}});
  useGit("none");
  SessionRecord claude = agent(Source::claude, "s", repo, loop_.now());
  for (SessionState state : {SessionState::working, SessionState::awaiting, SessionState::working,
                             SessionState::compacting}) {
    claude.state = state;
    refresh({claude});
    settle();
  }
  test::writeFile(repo / "a", "b\n");
  claude.state = SessionState::done;
  refresh({claude});
  settle();
  ASSERT_EQ(monitor().records().size(), 1u);

  const std::string indexPrefix = (tmp() / "tobrisk-index-").string();
  std::vector<std::string> expected = {"rev-parse --show-toplevel|",
                                       "rev-parse --absolute-git-dir|",
                                       "ls-files -o --exclude-standard -z|",
                                       "add -A|*",
                                       "write-tree|*",
                                       "rev-parse --absolute-git-dir|",
                                       "ls-files -o --exclude-standard -z|",
                                       "add -A|*",
                                       "write-tree|*"};
  std::vector<std::string> got = calls();
  ASSERT_EQ(got.size(), expected.size() + 1);
  const ChangeSet& set = monitor().sets().at("changes-claude-s");
  EXPECT_EQ(got.back(), "diff --numstat -z -M " + set.base + " " + set.end + "|");
  std::vector<std::string> indexFiles;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (!expected[i].ends_with("|*")) {
      EXPECT_EQ(got[i], expected[i]);
      continue;
    }
    const std::string arguments = expected[i].substr(0, expected[i].size() - 1);
    ASSERT_TRUE(got[i].starts_with(arguments));
    const fs::path index = got[i].substr(arguments.size());
    EXPECT_EQ(index.parent_path(), tmp());
    EXPECT_TRUE(isIndexName(index.filename().string())) << index;
    indexFiles.push_back(index);
  }
  // Staging and tree writing share one index per snapshot, and each snapshot has its own.
  ASSERT_EQ(indexFiles.size(), 4u);
  EXPECT_EQ(indexFiles[0], indexFiles[1]);
  EXPECT_EQ(indexFiles[2], indexFiles[3]);
  EXPECT_NE(indexFiles[0], indexFiles[2]);
}

TEST_F(ChangeMonitorFakeGitTest, FailedStagingOrTreeWritingLeavesNoTemporaryIndex) {
  const fs::path repo = repository("work", {{"a", "a\n"}});
  const std::string index = test::readFile(repo / ".git/index");
  for (const std::string failing : {"add", "write-tree"}) {
    SCOPED_TRACE(failing);
    useGit(failing);
    turn(agent(Source::claude, "s", repo, loop_.now()),
         [&] { test::writeFile(repo / "a", test::readFile(repo / "a") + "more\n"); });
    EXPECT_TRUE(monitor().records().empty());
    EXPECT_FALSE(calls().empty());
    EXPECT_TRUE(leftIndexFiles().empty());
    EXPECT_EQ(test::readFile(repo / ".git/index"), index);
  }
}

}  // namespace
}  // namespace tobrisk
