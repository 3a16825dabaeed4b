#include "activity/ErrorScanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/Text.h"

namespace tobrisk {
namespace {

// The scanner as first written: every chunk repaired and every line split into characters. The
// fast scanner must find exactly what it finds, whatever the bytes and however they are cut.
class ReferenceScanner {
 public:
  std::optional<std::string> firstError, firstStderr, lastLine;

  void feed(std::string_view bytes, bool isStderr) {
    Stream& s = isStderr ? err_ : out_;
    std::string joined = s.partial + std::string(bytes);
    std::size_t cut = cutCharacterStart(joined);
    s.pending += Text::repairUTF8(std::string_view(joined).substr(0, cut));
    s.partial = joined.substr(cut);
    std::size_t start = 0;
    for (std::size_t nl = s.pending.find('\n'); nl != std::string::npos;
         nl = s.pending.find('\n', start)) {
      std::string_view line(s.pending.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      consume(line, isStderr);
      start = nl + 1;
    }
    s.pending.erase(0, start);
    std::vector<std::string_view> chars = Text::graphemes(s.pending);
    if (chars.size() > ErrorScanner::maxPending) {
      s.pending.erase(
          0, static_cast<std::size_t>(chars[chars.size() - ErrorScanner::maxPending].data() -
                                      s.pending.data()));
    }
  }
  void finish() {
    for (Stream* s : {&out_, &err_}) {
      if (!s->partial.empty()) s->pending += Text::repairUTF8(s->partial);
      if (!s->pending.empty()) consume(s->pending, s == &err_);
    }
  }

 private:
  struct Stream {
    std::string pending, partial;
  };
  static std::size_t cutCharacterStart(std::string_view bytes) {
    std::size_t stop = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t i = bytes.size(); i > stop; --i) {
      auto byte = static_cast<unsigned char>(bytes[i - 1]);
      if ((byte & 0xC0) == 0x80) continue;
      std::size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return bytes.size() - (i - 1) < need ? i - 1 : bytes.size();
    }
    return bytes.size();
  }
  static std::string clean(std::string_view line) {
    std::vector<std::string_view> chars = Text::graphemes(line);
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::string_view c = chars[i];
      if (c == "\x1b") {
        if (i + 1 == chars.size()) break;
        ++i;
        if (chars[i] != "[") continue;
        while (++i < chars.size()) {
          int code = static_cast<unsigned char>(chars[i].front());
          if (code >= 0x40 && code <= 0x7E) break;
        }
        if (i >= chars.size()) break;
        continue;
      }
      if (c == "\r") {
        out.clear();
        continue;
      }
      if (c == "\r\n") continue;
      if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x20 && c[0] != '\t') continue;
      out.append(c);
    }
    std::size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::size_t last = out.find_last_not_of(" \t");
    out = out.substr(first, last - first + 1);
    if (Text::graphemeCount(out) > ErrorScanner::maxLine)
      return std::string(Text::prefixGraphemes(out, ErrorScanner::maxLine)) + "\u2026";
    return out;
  }
  void consume(std::string_view line, bool isStderr) {
    std::string cleaned = clean(line);
    if (cleaned.empty()) return;
    lastLine = cleaned;
    if (isStderr && !firstStderr) firstStderr = cleaned;
    if (!firstError && ErrorScanner::looksLikeError(cleaned)) firstError = cleaned;
  }
  Stream out_, err_;
};

TEST(ErrorScanner, FindsWhatTheCharacterByCharacterScannerFinds) {
  const std::vector<std::string> pieces = {"error",
                                           "ERR",
                                           "or",
                                           "Failed",
                                           "fail ",
                                           "assert",
                                           "ion",
                                           "\u2716",
                                           "\u2717",
                                           "\xe2\x9c",
                                           "\x96",
                                           "\x1b[31m",
                                           "\x1b[",
                                           "\x1b",
                                           "[",
                                           "m",
                                           "\x1b\u00e9",
                                           "\x1b"
                                           "e\u0301",
                                           "\x1b[1\u00e9m",
                                           "\x1b[0m\u0301",
                                           "\r",
                                           "\n",
                                           "\r\n",
                                           "\n\n",
                                           "\u00e9",
                                           "e\u0301",
                                           "\u0301",
                                           "\xff",
                                           "\xc3",
                                           "\x01",
                                           "\x7f",
                                           " ",
                                           "\t",
                                           "x",
                                           "word ",
                                           "\U0001F468\u200D\U0001F469",
                                           "\u0D4E",
                                           std::string(300, 'a'),
                                           std::string(5000, 'b'),
                                           std::string(70000, 'c'),
                                           std::string(3000, '\xe9'),
                                           "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"};
  std::mt19937 random(17);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    ReferenceScanner reference;
    ErrorScanner scanner;
    const int chunks = 1 + static_cast<int>(random() % 12);
    std::string log;
    for (int chunk = 0; chunk < chunks; ++chunk) {
      std::string bytes;
      const int count = static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) {
        const std::string& piece = pieces[random() % pieces.size()];
        // Long pieces are rare, so most rounds stay short.
        if (piece.size() > 1000 && random() % 16 != 0) continue;
        bytes += piece;
      }
      const bool isStderr = random() % 3 == 0;
      // Cut anywhere, characters and sequences included.
      std::size_t at = 0;
      while (at < bytes.size()) {
        const std::size_t size = std::min<std::size_t>(bytes.size() - at, 1 + random() % 700);
        reference.feed(std::string_view(bytes).substr(at, size), isStderr);
        scanner.feed(std::string_view(bytes).substr(at, size), isStderr);
        at += size;
      }
    }
    reference.finish();
    scanner.finish();
    EXPECT_EQ(scanner.firstError, reference.firstError);
    EXPECT_EQ(scanner.firstStderr, reference.firstStderr);
    EXPECT_EQ(scanner.lastLine, reference.lastLine);
    if (HasFailure()) break;
  }
}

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
