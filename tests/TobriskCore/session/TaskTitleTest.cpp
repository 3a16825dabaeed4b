#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <optional>
#include <string>

#include "session/TaskTitle.h"
#include "TestSupport.h"
#include "foundation/Text.h"

namespace tobrisk {
namespace {

struct Case {
  std::string_view name;
  std::optional<std::string> prompt;
  std::optional<std::string> expected;
};

void expectTitles(const std::vector<Case>& cases, std::optional<std::string_view> source = {},
                  std::optional<std::string_view> project = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> prompt =
        c.prompt ? std::optional<std::string_view>(*c.prompt) : std::nullopt;
    EXPECT_EQ(TaskTitle::make(prompt, source, project), c.expected);
  }
}

TEST(TaskTitle, FillerRepliesGiveNoTitle) {
  expectTitles({
      {"ok with exclamation", "ok!", std::nullopt},
      {"thanks padded with full stop", "  thanks .  ", std::nullopt},
      {"capitals", "GO AHEAD!", std::nullopt},
      {"two-word filler", "yes please", std::nullopt},
      {"Chinese filler", "继续", std::nullopt},
      {"Chinese filler with punctuation", "好的。", std::nullopt},
      {"filler followed by a request", "ok, fix the login bug", "ok, fix the login bug"},
      {"filler word inside a longer reply", "okay then", "okay then"},
  });
  EXPECT_EQ(TaskTitle::fillers().size(), 53u);
}

TEST(TaskTitle, SlashCommandsAndLetterCounts) {
  expectTitles({
      {"bare slash command", "/compact", std::nullopt},
      {"slash command with a tab only", "/compact\tnow", std::nullopt},
      {"slash command with arguments", "/review src/app.c", "/review src/app.c"},
      {"two Latin letters", "ab", std::nullopt},
      {"three Latin letters", "abc", "abc"},
      {"two letters and punctuation", "a-b", std::nullopt},
      {"digits count", "v12", "v12"},
      {"two CJK characters", "修复", "修复"},
      {"one CJK character", "修", std::nullopt},
      // The probe is lower-cased first, and Cherokee small letters lie above U+2E80.
      {"two Cherokee capitals", "\u13A3\u13CF", "\u13A3\u13CF"},
      {"punctuation only", "?!...", std::nullopt},
      {"absent prompt", std::nullopt, std::nullopt},
      {"empty prompt", "", std::nullopt},
      {"only blank lines", "\n \n\t\r\n", std::nullopt},
  });
}

TEST(TaskTitle, TakesFirstRealLineWithoutMarkers) {
  expectTitles({
      {"heading after blank lines", "\n\n   \n# Fix   the\tparser\nmore detail", "Fix the parser"},
      {"markers stripped repeatedly", "# - > Title here", "Title here"},
      {"bullet", "\u2022 bullet item", "bullet item"},
      {"keycap emoji is no marker", "#\uFE0F\u20E3 Fix the parser", "#\uFE0F\u20E3 Fix the parser"},
      {"keycap after a marker", "- *\uFE0F\u20E3 Fix the parser", "*\uFE0F\u20E3 Fix the parser"},
      {"bold marker", "**Make it fast**", "Make it fast**"},
      {"CR LF lines", "\r\n\r\nreal line\r\nsecond", "real line"},
      {"line separator", "first part\u2028second part", "first part"},
      {"no-break spaces trimmed", "\u00a0\u00a0hello there\u00a0", "hello there"},
  });
}

TEST(TaskTitle, SlashCommandExpansionGivesNothing) {
  expectTitles({{"any text", "Review the pending changes carefully", std::nullopt}},
               "slash_command_expansion");
  expectTitles({{"other source", "Review the pending changes", "Review the pending changes"}},
               "startup");
}

TEST(TaskTitle, IsRedactedAndCut) {
  test::ScopedEnv home("HOME", "/home/dev");
  expectTitles(
      {
          {"project path", "look at /work/app/src/main.c please", "look at src/main.c please"},
          {"home path", "open /home/dev/notes.txt", "open ~/notes.txt"},
          {"secret", "use --token=abc123 for the call", "use --token=*** for the call"},
          {"200 characters", std::string(200, 'x'), std::string(79, 'x') + "\u2026"},
      },
      std::nullopt, "/work/app");
  // A pasted half megabyte on one line still gives an 80-character title.
  const std::optional<std::string> big =
      TaskTitle::make(std::string(500'000, 'w') + " end", std::nullopt, std::nullopt);
  ASSERT_TRUE(big);
  EXPECT_EQ(Text::graphemeCount(*big), 80u);
}

// A title needs only the start of the first line: a one-line prompt of the relay's whole 16 MiB
// input must not be decoded and split into characters in full. Measured as memory, in a child
// whose address space allows the prompt and a few megabytes more.
TEST(TaskTitle, HugeOneLinePromptNeedsOnlyAFewMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than it uses";
#else
  struct Huge {
    std::string_view name;
    std::string unit;
    std::string expectedStart;
  };
  const Huge cases[] = {
      {"ASCII words", "fix the build ", "fix the build fix"},
      {"accented words", "répare le build ", "répare le build répare"},
      {"leading blank lines and spaces", "", "ééé"},
  };
  for (const Huge& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prompt;
    if (c.unit.empty()) {
      prompt = "\n\n" + std::string(4 << 20, ' ');
      while (prompt.size() < (16u << 20)) prompt += "é";
    } else {
      while (prompt.size() < (16u << 20)) prompt += c.unit;
    }
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      long pages = 0;
      if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      const auto used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      struct rlimit limit {
        used + (24u << 20), used + (24u << 20)
      };
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) == -1) ::_exit(3);
      try {
        const std::optional<std::string> title =
            TaskTitle::make(prompt, std::nullopt, std::nullopt);
        ::_exit(title && title->starts_with(c.expectedStart) && Text::graphemeCount(*title) == 80 &&
                        title->ends_with("…")
                    ? 0
                    : 1);
      } catch (...) {
        ::_exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
#endif
}

TEST(TaskTitle, IllFormedPromptStillGivesTitle) {
  EXPECT_EQ(TaskTitle::make(std::string("fix \xff the build"), std::nullopt, std::nullopt),
            "fix \uFFFD the build");
}

}  // namespace
}  // namespace tobrisk
