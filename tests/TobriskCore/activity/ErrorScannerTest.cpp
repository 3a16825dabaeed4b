#include "activity/ErrorScanner.h"

#include <gtest/gtest.h>

#include <string>

namespace tobrisk {
namespace {

TEST(ErrorScanner, FirstErrorLineWinsOverLaterFailureAndLastLine) {
  ErrorScanner scanner;
  scanner.feed("Compiling main.c\nerror: expected ';'\nbuild failed\n", false);
  scanner.finish();
  EXPECT_EQ(scanner.firstError, "error: expected ';'");
  EXPECT_EQ(scanner.lastLine, "build failed");
  EXPECT_EQ(scanner.best(), "error: expected ';'");
}

TEST(ErrorScanner, WithoutAnErrorTheFirstStderrLineIsBest) {
  ErrorScanner scanner;
  scanner.feed("warning: unused variable\n", true);
  scanner.feed("done\n", false);
  scanner.finish();
  EXPECT_FALSE(scanner.firstError);
  EXPECT_EQ(scanner.best(), "warning: unused variable");
  EXPECT_EQ(scanner.lastLine, "done");
}

TEST(ErrorScanner, NothingSeenHasNoBestLine) {
  ErrorScanner scanner;
  scanner.feed("\n \t\n\x1b[0m\n", false);
  scanner.finish();
  EXPECT_FALSE(scanner.best());
}

TEST(ErrorScanner, ChunksJoinIntoLinesAndAnUnfinishedLineCountsAtFinish) {
  ErrorScanner scanner;
  scanner.feed("err", true);
  scanner.feed("or: bo", true);
  EXPECT_FALSE(scanner.firstError);
  scanner.feed("om\nlast without newline", true);
  EXPECT_EQ(scanner.firstError, "error: boom");
  EXPECT_EQ(scanner.lastLine, "error: boom");
  scanner.finish();
  EXPECT_EQ(scanner.lastLine, "last without newline");
}

TEST(ErrorScanner, StreamsKeepTheirOwnUnfinishedLines) {
  ErrorScanner scanner;
  scanner.feed("fa", false);
  scanner.feed("note\n", true);
  scanner.feed("tal: disk\n", false);
  scanner.finish();
  EXPECT_EQ(scanner.firstError, "fatal: disk");
  EXPECT_EQ(scanner.firstStderr, "note");
}

TEST(ErrorScanner, CarriageReturnLineFeedEndsALine) {
  ErrorScanner scanner;
  scanner.feed("step 1\r\nerror: x\r", false);
  scanner.feed("\nstep 3\r\n", false);
  scanner.finish();
  EXPECT_EQ(scanner.firstError, "error: x");
  EXPECT_EQ(scanner.lastLine, "step 3");
}

TEST(ErrorScanner, ACharacterCutBetweenChunksIsJoinedAndBadBytesAreRepaired) {
  ErrorScanner scanner;
  std::string line = "error: caf\xC3\xA9 \xE2\x9C\x96\n";
  for (char c : line) scanner.feed(std::string_view(&c, 1), false);
  EXPECT_EQ(scanner.firstError, "error: café ✖");

  ErrorScanner broken;
  broken.feed("bad \xFF byte\nend \xE2\x9C", false);
  broken.finish();
  EXPECT_EQ(broken.firstStderr, std::nullopt);
  EXPECT_EQ(broken.lastLine, "end \uFFFD");
  ErrorScanner again;
  again.feed("bad \xFF byte\n", false);
  EXPECT_EQ(again.lastLine, "bad \uFFFD byte");
}

TEST(ErrorScanner, PendingTextKeepsItsLast4096Characters) {
  ErrorScanner kept;
  kept.feed("error " + std::string(4090, 'x'), false);  // 4,096 characters stay whole
  kept.finish();
  ASSERT_TRUE(kept.firstError);
  EXPECT_EQ(kept.firstError->substr(0, 7), "error x");

  ErrorScanner cut;
  cut.feed("error " + std::string(4091, 'x'), false);  // 4,097: the first character goes
  cut.finish();
  EXPECT_FALSE(cut.firstError);
  EXPECT_EQ(cut.lastLine, "rror " + std::string(195, 'x') + "\u2026");
}

TEST(ErrorScanner, CleanRemovesControlSequencesAndKeepsTheLastRedraw) {
  struct Case {
    std::string_view line, cleaned;
  };
  const Case cases[] = {
      {"\x1b[31mERROR\x1b[0m: boom", "ERROR: boom"},
      {"10%\r50%\r100%", "100%"},
      {"\x1b" "7saved", "saved"},
      {"  \tpadded\t ", "padded"},
      {"a\x07" "b\tc", "ab\tc"},
      {"cut \x1b[31", "cut"},
      {"end\x1b", "end"},
      {"line\r\n", "line"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(ErrorScanner::clean(c.line), c.cleaned);
  }
}

TEST(ErrorScanner, CleanCutsLongLinesTo200Characters) {
  std::string cleaned = ErrorScanner::clean(std::string(300, 'x'));
  EXPECT_EQ(cleaned, std::string(200, 'x') + "\u2026");
  EXPECT_EQ(ErrorScanner::clean(std::string(200, 'x')), std::string(200, 'x'));
  std::string flags;
  for (int i = 0; i < 201; ++i) flags += "\U0001F1E9\U0001F1EA";  // one character each
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "\U0001F1E9\U0001F1EA";
  EXPECT_EQ(ErrorScanner::clean(flags), cut + "\u2026");
}

TEST(ErrorScanner, LooksLikeErrorByKeywords) {
  struct Case {
    std::string_view line;
    bool error;
  };
  const Case cases[] = {
      {"Error: x", true},      {"3 tests FAILED", true},   {"fatal: not a repo", true},
      {"\u2716 lint", true},   {"\u2717 test", true},      {"FAIL src/a.test.js", true},
      {"Failing tests: 2", false}, {"failure", false},     {"Assertion hit", true},
      {"all good", false},     {"FAIL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(ErrorScanner::looksLikeError(c.line), c.error);
  }
}

}  // namespace
}  // namespace tobrisk
