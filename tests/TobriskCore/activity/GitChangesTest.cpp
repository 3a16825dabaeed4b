#include <gtest/gtest.h>

#include "activity/GitChanges.h"
#include "GitTestRepo.h"
#include "TestSupport.h"

namespace tobrisk {

// Readable failures; found by argument-dependent lookup, so outside the unnamed namespace.
void PrintTo(const FileChange& c, std::ostream* os) {
  *os << "{" << testing::PrintToString(c.path) << ", " << testing::PrintToString(c.oldPath) << ", "
      << c.added << ", " << c.removed << (c.isBinary ? ", binary}" : "}");
}

namespace {

using namespace std::string_literals;
using Kind = DiffLine::Kind;

std::string fixture(const std::string& name) {
  return test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/" + name);
}

FileChange change(std::string path, std::optional<std::string> oldPath, std::int64_t added,
                  std::int64_t removed, bool binary = false) {
  return {std::move(path), std::move(oldPath), added, removed, binary};
}

TEST(GitChanges, NumstatOfRealGitOutputWithRenameBinaryAndTabInPath) {
  const std::vector<FileChange> expected = {
      change("added.txt", std::nullopt, 2, 0),         change("logo.bin", std::nullopt, 0, 0, true),
      change("new-name.txt", "old-name.txt", 1, 0),    change("notes.txt", std::nullopt, 3, 2),
      change("src/tab\tname.txt", std::nullopt, 2, 0),
  };
  EXPECT_EQ(GitChanges::parseNumstat(fixture("numstat-rename-binary.z")), expected);
}

TEST(GitChanges, NumstatRecordsThatCannotBeReadAreSkipped) {
  struct Case {
    std::string name, output;
    std::vector<FileChange> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"plain edit", "3\t1\tsrc/a.txt\0"s, {change("src/a.txt", std::nullopt, 3, 1)}},
      {"one dash is not binary", "-\t4\tx\0"s, {change("x", std::nullopt, 0, 4)}},
      {"signs and junk counts", "+5\tabc\tx\0"s, {change("x", std::nullopt, 5, 0)}},
      {"overflowing count is 0",
       "99999999999999999999\t1\tx\0"s,
       {change("x", std::nullopt, 0, 1)}},
      {"too few tabs",
       "3 1 a.txt\0"
       "1\tb\0"
       "2\t0\tc\0"s,
       {change("c", std::nullopt, 2, 0)}},
      {"no final NUL", "1\t1\ta"s, {change("a", std::nullopt, 1, 1)}},
      {"rename cut short ends parsing",
       "1\t0\ta\0"
       "0\t0\t\0"s,
       {change("a", std::nullopt, 1, 0)}},
      {"rename takes the empty token after the final NUL",
       "0\t0\t\0old.txt\0"s,
       {change("", "old.txt", 0, 0)}},
      {"rename with nothing after", "0\t0\t"s, {}},
      {"rename paths taken whatever they hold",
       "0\t0\t\0"
       "\0"
       "1\t2\tz\0"s,
       {change("1\t2\tz", "", 0, 0)}},
      {"invalid UTF-8 path kept byte for byte",
       "1\t0\tcaf\xe9.txt\0"s,
       {change("caf\xe9.txt", std::nullopt, 1, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GitChanges::parseNumstat(c.output), c.expected);
  }
}

TEST(GitChanges, ChangeSetTotalsLeaveBinaryFilesOutAndNeverOverflow) {
  ChangeSet set{"/r", "a", "b", GitChanges::parseNumstat(fixture("numstat-rename-binary.z"))};
  EXPECT_EQ(set.added(), 8);
  EXPECT_EQ(set.removed(), 2);
  EXPECT_EQ((ChangeSet{"/r", "a", "b", {}}.added()), 0);
  ChangeSet huge{
      "/r",
      "a",
      "b",
      {change("a", std::nullopt, INT64_MAX, INT64_MIN), change("b", std::nullopt, 5, -5)}};
  EXPECT_EQ(huge.added(), INT64_MAX);
  EXPECT_EQ(huge.removed(), INT64_MIN);
}

TEST(GitChanges, DiffOfRealGitOutputNumbersEveryLine) {
  const std::vector<DiffLine> expected = {
      {Kind::hunk, std::nullopt, std::nullopt, "@@ -1,6 +1,6 @@"},
      {Kind::context, 1, 1, "one"},
      {Kind::context, 2, 2, "two"},
      {Kind::removed, 3, std::nullopt, "three"},
      {Kind::added, std::nullopt, 3, "THREE"},
      {Kind::context, 4, 4, "four"},
      {Kind::context, 5, 5, "five"},
      {Kind::context, 6, 6, "six"},
      {Kind::hunk, std::nullopt, std::nullopt, "@@ -8,5 +8,6 @@ seven"},
      {Kind::context, 8, 8, "eight"},
      {Kind::context, 9, 9, "nine"},
      {Kind::context, 10, 10, "ten"},
      {Kind::removed, 11, std::nullopt, "eleven"},
      {Kind::added, std::nullopt, 11, ""},
      {Kind::context, 12, 12, "twelve"},
      {Kind::added, std::nullopt, 13, "thirteen"},
      {Kind::note, std::nullopt, std::nullopt, "No newline at end of file"},
  };
  EXPECT_EQ(GitChanges::parseDiff(fixture("diff-notes.txt"), 4000), expected);

  const std::vector<DiffLine> newFile = {
      {Kind::hunk, std::nullopt, std::nullopt, "@@ -0,0 +1,2 @@"},
      {Kind::added, std::nullopt, 1, "fresh"},
      {Kind::added, std::nullopt, 2, "file"},
  };
  EXPECT_EQ(GitChanges::parseDiff(fixture("diff-new-file.txt"), 4000), newFile);
}

TEST(GitChanges, BinaryDiffIsOneNoteWhateverElseItHolds) {
  const std::vector<DiffLine> binary = {{Kind::note, std::nullopt, std::nullopt, "Binary file"}};
  EXPECT_EQ(GitChanges::parseDiff(fixture("diff-binary.txt"), 4000), binary);
  EXPECT_EQ(GitChanges::parseDiff("Binary files a/x and b/x differ\n", 4000), binary);
  EXPECT_EQ(GitChanges::parseDiff("@@ -1 +1 @@\n+a\nGIT binary patch\nliteral 3\n", 4000), binary);
  // Only at a line start: inside a line it is content.
  EXPECT_EQ(GitChanges::parseDiff("@@ -1 +1 @@\n+Binary files a b\n", 4000).size(), 2u);
}

TEST(GitChanges, DiffLimitCutsAsSoonAsTheCountIsReached) {
  const std::string hunk = "@@ -1,5 +1,5 @@\n a\n b\n c\n d\n e\n";
  const std::vector<DiffLine> two = {
      {Kind::hunk, std::nullopt, std::nullopt, "@@ -1,5 +1,5 @@"},
      {Kind::context, 1, 1, "a"},
      {Kind::note, std::nullopt, std::nullopt, "Diff cut off here"},
  };
  EXPECT_EQ(GitChanges::parseDiff(hunk, 2), two);
  // Reaching the limit on the last line still adds the note.
  EXPECT_EQ(GitChanges::parseDiff("@@ -1 +1 @@\n+x", 2).back().text, "Diff cut off here");
  // The check runs after every line, also after a header line that yields nothing.
  const std::vector<DiffLine> onlyNote = {
      {Kind::note, std::nullopt, std::nullopt, "Diff cut off here"}};
  EXPECT_EQ(GitChanges::parseDiff("diff --git a/x b/x\n" + hunk, 0), onlyNote);
  EXPECT_EQ(GitChanges::parseDiff("", -3), onlyNote);
  EXPECT_EQ(GitChanges::parseDiff(hunk, 100).size(), 6u);
}

TEST(GitChanges, DiffLinesAndHeadersAsGitWritesThemOrNot) {
  struct Case {
    std::string name, diff;
    std::vector<DiffLine> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"header lines before the first hunk", "diff --git a/x b/x\n--- a/x\n+++ b/x\n", {}},
      {"no comma in the ranges",
       "@@ -1 +1 @@\n+++x\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -1 +1 @@"},
        {Kind::added, std::nullopt, 1, "++x"}}},
      {"short header keeps the counters",
       "@@ -5 +7 @@\n x\n@@ x\n y\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -5 +7 @@"},
        {Kind::context, 5, 7, "x"},
        {Kind::hunk, std::nullopt, std::nullopt, "@@ x"},
        {Kind::context, 6, 8, "y"}}},
      {"unreadable ranges count 0",
       "@@ -a,3 +,,9 @@\n z\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -a,3 +,,9 @@"}, {Kind::context, 0, 9, "z"}}},
      {"carriage return stays in the text, other lines yield nothing",
       "@@ -1 +1 @@\r\n a\r\n\nzzz\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -1 +1 @@\r"}, {Kind::context, 1, 1, "a\r"}}},
      {"huge start numbers do not overflow",
       "@@ -9223372036854775807 +1 @@\n-a\n-b\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -9223372036854775807 +1 @@"},
        {Kind::removed, INT64_MAX, std::nullopt, "a"},
        {Kind::removed, INT64_MAX, std::nullopt, "b"}}},
      {"invalid UTF-8 repaired",
       "@@ -1 +1 @@\n+caf\xe9\n",
       {{Kind::hunk, std::nullopt, std::nullopt, "@@ -1 +1 @@"},
        {Kind::added, std::nullopt, 1, "caf\xef\xbf\xbd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GitChanges::parseDiff(c.diff, 4000), c.expected);
  }
}

TEST(GitChanges, ParsesWhatTheInstalledGitPrintsForATurn) {
  test::GitTestRepo repo;
  repo.write("keep.txt", "1\n2\n3\n");
  repo.write("move-me.txt", "a\nb\nc\nd\ne\nf\n");
  repo.write("image.bin", "\x01\x02\x00\x03"s);
  repo.commitAll("base");
  const std::string base = repo.git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);
  repo.git({"mv", "move-me.txt", "moved.txt"});
  repo.write("keep.txt", "1\ntwo\n3\n4\n");
  repo.write("image.bin", "\x01\x09\x00\x03"s);
  repo.commitAll("end");
  const std::string end = repo.git({"rev-parse", "HEAD^{tree}"}).substr(0, 40);

  const std::vector<FileChange> expected = {
      change("image.bin", std::nullopt, 0, 0, true),
      change("keep.txt", std::nullopt, 2, 1),
      change("moved.txt", "move-me.txt", 0, 0),
  };
  EXPECT_EQ(GitChanges::parseNumstat(repo.git({"diff", "--numstat", "-z", "-M", base, end})),
            expected);
  const std::vector<DiffLine> diff =
      GitChanges::parseDiff(repo.git({"diff", "--no-color", base, end, "--", "keep.txt"}), 4000);
  ASSERT_EQ(diff.size(), 6u);
  EXPECT_EQ(diff[0].kind, Kind::hunk);
  EXPECT_EQ(diff[5], (DiffLine{Kind::added, std::nullopt, 4, "4"}));
}

}  // namespace
}  // namespace tobrisk
