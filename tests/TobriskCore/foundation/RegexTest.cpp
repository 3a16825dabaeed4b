#include <gtest/gtest.h>

#include <string>

#include "foundation/Error.h"
#include "foundation/Regex.h"

namespace tobrisk {
namespace {

std::vector<std::string> allMatches(const Regex& regex, std::string_view subject) {
  std::vector<std::string> out;
  for (const Regex::Match& m : regex.searchAll(subject)) out.emplace_back(m.view(subject));
  return out;
}

TEST(Regex, WordsAndBoundariesAreUnicode) {
  const Regex words(R"(\w+)");
  EXPECT_EQ(
      allMatches(words, "h\xC3\xA9llo w\xC3\xB6rld \xE6\x97\xA5\xE6\x9C\xAC_1"),
      (std::vector<std::string>{"h\xC3\xA9llo", "w\xC3\xB6rld", "\xE6\x97\xA5\xE6\x9C\xAC_1"}));
  // \b sees é as a word character, so "caf" inside "café" is no whole word.
  EXPECT_FALSE(Regex(R"(\bcaf\b)").contains("caf\xC3\xA9"));
  EXPECT_TRUE(Regex("\\bcaf\xC3\xA9\\b").contains("un caf\xC3\xA9."));
  EXPECT_TRUE(Regex(R"(^\d+$)").matchesWhole("\xD9\xA3\xD9\xA4"));  // Arabic-Indic digits
  EXPECT_TRUE(Regex(R"(\p{Alphabetic}+)").matchesWhole("\xE0\xA4\xA8\xE0\xA4\xBF"));
  EXPECT_TRUE(Regex("\xC3\x84X", Regex::caseInsensitive).contains("\xC3\xA4x"));
}

TEST(Regex, PathologicalPatternGivesUpAsNoMatch) {
  const std::string subject = std::string(50000, 'a') + "!";
  for (std::uint32_t options : {Regex::none, Regex::jit}) {
    SCOPED_TRACE(options);
    EXPECT_FALSE(Regex(R"((a+)+$)", options).contains(subject));
    EXPECT_FALSE(Regex(R"((?:a|a)*b)", options).contains(subject));
    // A deep but legitimate match still works.
    EXPECT_TRUE(Regex(R"((?:ab)+$)", options).contains(std::string(20000, 'x') + "abab"));
  }
}

TEST(Regex, InvalidUTF8InTheSubjectIsUnmatchable) {
  const std::string subject =
      "a\xFF"
      "b \xC3 c\xC3\xA9";
  EXPECT_FALSE(Regex("a.b").contains(subject));
  const auto m = Regex("b").search(subject);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->begin(), 2u);
  EXPECT_EQ(allMatches(Regex(R"(\w+)"), subject),
            (std::vector<std::string>{"a", "b", "c\xC3\xA9"}));
  EXPECT_EQ(Regex("x*").searchAll("\xFF\xC3\xA9").size(), 3u);
}

TEST(Regex, SearchAllStepsOverEmptyMatches) {
  const auto spans = [](const Regex& regex, std::string_view subject) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const Regex::Match& m : regex.searchAll(subject)) out.emplace_back(m.begin(), m.end());
    return out;
  };
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(spans(Regex("x*"), "axb"), (Spans{{0, 0}, {1, 2}, {2, 2}, {3, 3}}));
  EXPECT_EQ(spans(Regex("x*"), "\xC3\xA9"), (Spans{{0, 0}, {2, 2}}));  // never inside a scalar
  EXPECT_EQ(spans(Regex("x*"), "\r\n"), (Spans{{0, 0}, {2, 2}}));
  EXPECT_EQ(spans(Regex("|a"), "a"), (Spans{{0, 0}, {0, 1}, {1, 1}}));
  EXPECT_TRUE(Regex("z").searchAll("abc").empty());
}

TEST(Regex, GroupsOptionsAndOffsets) {
  const Regex either("(a)|(b)");
  const auto m = either.search("xb");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->has(1));
  EXPECT_TRUE(m->has(2));
  EXPECT_EQ(m->view("xb", 2), "b");
  EXPECT_EQ(m->view("xb", 1), "");
  EXPECT_FALSE(m->has(7));

  EXPECT_EQ(Regex("a").search("aXa", 1)->begin(), 2u);
  EXPECT_FALSE(Regex("a").search("a", 5));
  EXPECT_TRUE(Regex("(?<=a)b").search("ab", 1));  // lookbehind sees before the start offset

  EXPECT_TRUE(Regex("a|ab").matchesWhole("ab"));
  EXPECT_FALSE(Regex("a").matchesWhole("ab"));
  EXPECT_FALSE(Regex("a.b").contains("a\nb"));
  EXPECT_FALSE(
      Regex("a.b").contains("a\xE2\x80\xA8"
                            "b"));  // LS ends a line too
  EXPECT_TRUE(Regex("a.b", Regex::dotAll).contains("a\nb"));
  EXPECT_FALSE(Regex("^b").contains("a\r\nb"));
  EXPECT_EQ(Regex("^b$", Regex::multiline).search("a\r\nb\r\n")->begin(), 3u);
}

TEST(Regex, ReplaceAll) {
  const Regex digits(R"((\d)(\d)?)");
  EXPECT_EQ(digits.replaceAll("a12b3", "$1"), "a$1b$1");
  EXPECT_EQ(digits.replaceAll("a12b3",
                              [](std::string_view s, const Regex::Match& m) {
                                return "<" + std::string(m.view(s, 2)) + ">";
                              }),
            "a<2>b<>");
  EXPECT_EQ(Regex("x*").replaceAll("ab", "-"), "-a-b-");
  EXPECT_EQ(Regex("z").replaceAll("abc", "-"), "abc");
}

TEST(Regex, BadPatternThrowsAndMovesKeepWorking) {
  EXPECT_THROW(Regex("(unclosed"), Error);
  EXPECT_THROW(Regex("a{2,1}"), Error);
  Regex moved("b+");
  Regex target = std::move(moved);
  EXPECT_TRUE(target.contains("abbb"));
}

}  // namespace
}  // namespace tobrisk
