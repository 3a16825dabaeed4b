#include <gtest/gtest.h>

#include <string>

#include "DiffTestRepo.h"
#include "ManualMainLoop.h"
#include "ScopedLanguage.h"
#include "monitors/DiffModel.h"

namespace tobrisk {
namespace {

using Kind = DiffLine::Kind;
using Files = std::map<std::string, std::string>;

std::vector<std::string> texts(const std::vector<DiffLine>& lines) {
  std::vector<std::string> out;
  for (const DiffLine& line : lines) out.push_back(line.text);
  return out;
}

bool isNote(const std::vector<DiffLine>& lines, const std::string& text) {
  return lines.size() == 1 && lines[0].kind == Kind::note && lines[0].text == text &&
         !lines[0].oldNumber && !lines[0].newNumber;
}

class DiffModelTest : public ::testing::Test {
 protected:
  ~DiffModelTest() override {
    // No fetch may outlive the loop it reports to.
    if (model_) loop_.runUntil([&] { return !model_->busy(); });
  }

  DiffModel& open(const ChangeSet& set, std::optional<std::string> file = std::nullopt,
                  std::vector<std::filesystem::path> folders = Shell::searchFolders()) {
    if (model_) settle();
    model_ = std::make_unique<DiffModel>(loop_, set, std::move(file), "Claude · repo",
                                         DiffModel::Options{std::move(folders)});
    model_->onChange = [this] { ++changes_; };
    return *model_;
  }
  void settle() {
    ASSERT_TRUE(loop_.runUntil([&] { return !model_->busy(); }));
  }

  test::ScopedLanguage english_{AppLanguage::en};
  test::ManualMainLoop loop_;
  std::unique_ptr<DiffModel> model_;
  int changes_ = 0;
};

TEST(DiffModelStatic, ArgumentsPutEveryPathAfterTheSeparatorAndRenamesWithBothPaths) {
  ChangeSet set{"/r", "aaa", "bbb", {}};
  struct Case {
    FileChange file;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {{"src/a.txt", std::nullopt, 1, 0, false},
       {"diff", "-M", "--no-color", "-U3", "aaa", "bbb", "--", "src/a.txt"}},
      {{"new.txt", "old.txt", 0, 0, false},
       {"diff", "-M", "--no-color", "-U3", "aaa", "bbb", "--", "old.txt", "new.txt"}},
      // A path that looks like an option stays a path.
      {{"--output=/tmp/x", std::nullopt, 1, 0, false},
       {"diff", "-M", "--no-color", "-U3", "aaa", "bbb", "--", "--output=/tmp/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.path);
    EXPECT_EQ(DiffModel::arguments(set, c.file), c.arguments);
  }
}

TEST(DiffModelStatic, FetchesWithoutOutputShowTheNoChangesNote) {
  test::ScopedLanguage english(AppLanguage::en);
  EXPECT_TRUE(isNote(DiffModel::linesFrom(std::nullopt), "No changes to show"));
  EXPECT_TRUE(isNote(DiffModel::linesFrom(Shell::Result{0, ""}), "No changes to show"));
  // The status is not looked at: a child stopped at its time-out shows what it wrote.
  const auto lines = DiffModel::linesFrom(Shell::Result{15, "@@ -1 +1 @@\n-a\n+b\n"});
  EXPECT_EQ(texts(lines), (std::vector<std::string>{"@@ -1 +1 @@", "a", "b"}));
}

TEST(DiffModelStatic, SplitsPathsIntoNameAndFolder) {
  struct Case {
    std::string path, name, folder;
  };
  const Case cases[] = {{"a.txt", "a.txt", ""},
                        {"src/ui/a.txt", "a.txt", "src/ui"},
                        {"src/dir/", "dir", "src"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DiffPaths::fileName(c.path), c.name);
    EXPECT_EQ(DiffPaths::folder(c.path), c.folder);
  }
}

TEST_F(DiffModelTest, SelectsTheGivenFileElseTheFirstElseNothing) {
  test::DiffTestRepo repo({{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  repo.write("a.txt", "A\n");
  repo.write("b.txt", "B\n");
  const ChangeSet set = repo.changeSet();
  EXPECT_EQ(open(set).selected(), "a.txt");
  EXPECT_EQ(open(set, "b.txt").selected(), "b.txt");
  EXPECT_EQ(model_->generation(), 1);
  DiffModel& empty = open(ChangeSet{set.repo, set.base, set.base, {}});
  EXPECT_EQ(empty.selected(), "");
  EXPECT_TRUE(empty.lines().empty());
  EXPECT_FALSE(empty.busy());
  // A path the set does not hold shows nothing and fetches nothing.
  DiffModel& stranger = open(set, "missing.txt");
  EXPECT_TRUE(stranger.lines().empty());
  EXPECT_FALSE(stranger.busy());
}

TEST_F(DiffModelTest, ShowsTheFileDiffWithLineNumbersAndCachesIt) {
  test::DiffTestRepo repo({{"src/a.txt", "one\ntwo\n\nthree\n"}, {"b.txt", "b\n"}});
  repo.write("src/a.txt", "one\n2\n\nthree\nfour\n");
  repo.write("b.txt", "bb\n");
  DiffModel& model = open(repo.changeSet(), "src/a.txt");
  ASSERT_TRUE(model.busy());
  settle();
  const auto& lines = model.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].kind, Kind::hunk);
  std::vector<std::string> shown;
  for (const DiffLine& line : lines) {
    if (line.kind == Kind::removed) {
      EXPECT_TRUE(line.oldNumber && !line.newNumber);
    }
    if (line.kind == Kind::added) {
      EXPECT_TRUE(!line.oldNumber && line.newNumber);
    }
    if (line.kind != Kind::hunk) shown.push_back(line.text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "2", "", "three", "four"}));
  EXPECT_TRUE(model.isCached("src/a.txt"));

  model.select("b.txt");
  settle();
  EXPECT_EQ(texts(model.lines()).back(), "bb");
  // Back to a fetched file: its lines at once, no fetch.
  model.select("src/a.txt");
  EXPECT_FALSE(model.busy());
  EXPECT_EQ(model.lines()[0].kind, Kind::hunk);
  EXPECT_EQ(model.generation(), 3);
}

TEST_F(DiffModelTest, RenamesAreDiffedWithBothPaths) {
  test::DiffTestRepo repo({{"old.txt", "same\n"}, {"edit-old.txt", "x\ny\nz\nw\n"}});
  repo.move("old.txt", "new.txt");
  repo.move("edit-old.txt", "edit-new.txt");
  repo.write("edit-new.txt", "x\ny\nz\nW\n");
  const ChangeSet set = repo.changeSet();
  ASSERT_EQ(set.files.size(), 2u);
  DiffModel& model = open(set, "new.txt");
  settle();
  // A pure rename has no content change to show.
  EXPECT_TRUE(isNote(model.lines(), "No changes to show"));
  EXPECT_TRUE(model.isCached("new.txt"));
  model.select("edit-new.txt");
  settle();
  EXPECT_EQ(texts(model.lines()),
            (std::vector<std::string>{"@@ -1,4 +1,4 @@", "x", "y", "z", "w", "W"}));
}

TEST_F(DiffModelTest, AnOlderFetchNeverReplacesALaterSelection) {
  test::DiffTestRepo repo({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
  repo.write("a.txt", "A\n");
  repo.write("b.txt", "B\n");
  repo.write("c.txt", "C\n");
  const ChangeSet set = repo.changeSet();
  DiffModel& model = open(set, "c.txt");
  settle();
  ASSERT_TRUE(model.isCached("c.txt"));

  // A, then B before A's diff is in: only B's shows, and A is not kept.
  model.select("a.txt");
  model.select("b.txt");
  settle();
  EXPECT_EQ(texts(model.lines()).back(), "B");
  EXPECT_FALSE(model.isCached("a.txt"));

  // A, then the cached C before A's diff is in: C stays.
  model.select("a.txt");
  model.select("c.txt");
  EXPECT_EQ(texts(model.lines()).back(), "C");
  settle();
  EXPECT_EQ(texts(model.lines()).back(), "C");
  EXPECT_FALSE(model.isCached("a.txt"));
  // A is fetched again when chosen.
  model.select("a.txt");
  EXPECT_TRUE(model.busy());
  settle();
  EXPECT_EQ(texts(model.lines()).back(), "A");
}

TEST_F(DiffModelTest, WithoutGitItSaysSoAndRetriesWhenChosenAgain) {
  test::DiffTestRepo repo(Files{{"a.txt", "a\n"}});
  repo.write("a.txt", "A\n");
  DiffModel& model = open(repo.changeSet(), std::nullopt, {});
  EXPECT_FALSE(model.busy());
  EXPECT_TRUE(isNote(model.lines(), "git was not found"));
  EXPECT_FALSE(model.isCached("a.txt"));
  const int generation = model.generation();
  model.load();
  EXPECT_EQ(model.generation(), generation + 1);
}

TEST_F(DiffModelTest, ALongDiffIsCutOffAfterTheLimit) {
  test::DiffTestRepo repo(Files{{"long.txt", ""}});
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  repo.write("long.txt", text);
  DiffModel& model = open(repo.changeSet());
  settle();
  const auto& lines = model.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(DiffModel::lineLimit) + 1);
  EXPECT_EQ(lines.back().kind, Kind::note);
  EXPECT_EQ(lines.back().text, "Diff cut off here");
}

TEST_F(DiffModelTest, NotifiesOnlyWhenTheSelectionOrLinesChange) {
  test::DiffTestRepo repo(Files{{"a.txt", "a\n"}});
  repo.write("a.txt", "A\n");
  DiffModel& model = open(repo.changeSet());
  settle();
  const int after = changes_;
  EXPECT_GE(after, 1);
  model.select("a.txt");
  EXPECT_EQ(changes_, after);
}

}  // namespace
}  // namespace tobrisk
