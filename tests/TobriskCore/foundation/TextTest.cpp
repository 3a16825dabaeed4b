#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

#include "foundation/Text.h"

namespace tobrisk {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Text, RepairReplacesEachIllFormedSubsequence) {
  struct Case {
    std::string_view bytes;
    int replacements;  // expected U+FFFD count; the rest is kept
    std::string_view kept;
  };
  const Case cases[] = {
      {"plain ascii", 0, "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", 0, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xC3", 1, ""},              // truncated two-byte sequence
      {"\xE2\x82", 1, ""},          // truncated three-byte sequence: one replacement
      {"\xF0\x9F\x98", 1, ""},      // truncated four-byte sequence
      {"\xC0\xAF", 2, ""},          // overlong: each byte on its own
      {"\xED\xA0\x80", 3, ""},      // an encoded surrogate
      {"\xF4\x90\x80\x80", 4, ""},  // past U+10FFFF
      {"\x80", 1, ""},              // lone continuation byte
      {"\xFF\xFE", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Text::isValidUTF8(c.bytes), c.replacements == 0);
    EXPECT_EQ(Text::repairUTF8(c.bytes), std::string(c.kept) + times(replacement, c.replacements));
  }
  // Good bytes around a bad one survive.
  EXPECT_EQ(Text::repairUTF8("a\xE2\x82z"), "a" + std::string(replacement) + "z");
  EXPECT_EQ(Text::repairUTF8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Text::decode("a\xFF\xC3\xA9"), std::u32string(U"a\uFFFD\u00E9"));
  EXPECT_EQ(Text::encode(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  std::string out;
  Text::appendUTF8(out, 0xD800);  // a surrogate is not a scalar
  EXPECT_EQ(out, replacement);
}

TEST(Text, CanonicalEquivalence) {
  const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
  EXPECT_EQ(Text::nfc(decomposed), composed);
  EXPECT_TRUE(Text::canonicallyEqual(composed, decomposed));
  // Angstrom sign and A with ring; marks of different classes in either order.
  EXPECT_TRUE(Text::canonicallyEqual("\xE2\x84\xAB", "\xC3\x85"));
  EXPECT_TRUE(Text::canonicallyEqual("q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3"));
  // Hangul jamo compose into the syllable.
  EXPECT_TRUE(Text::canonicallyEqual("\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"));
  EXPECT_FALSE(Text::canonicallyEqual("cafe", composed));
  EXPECT_FALSE(Text::canonicallyEqual("ABC", "abc"));
  EXPECT_EQ(Text::nfc("a\xFF"), "a" + std::string(replacement));  // repaired first
}

TEST(Text, PrefixSuffixAndContainmentRespectCharacters) {
  const std::string decomposed = "cafe\xCC\x81 au lait";
  EXPECT_TRUE(Text::hasPrefix(decomposed, "caf\xC3\xA9"));
  EXPECT_FALSE(Text::hasPrefix(decomposed, "cafe"));  // would split é
  EXPECT_TRUE(Text::hasPrefix(decomposed, ""));
  EXPECT_FALSE(Text::hasPrefix("a\r\nb", "a\r"));
  EXPECT_TRUE(Text::hasPrefix("abc", "ab"));
  EXPECT_TRUE(Text::hasSuffix("ol\xC3\xA9", "e\xCC\x81"));
  EXPECT_FALSE(Text::hasSuffix("e\xCC\x81", "\xCC\x81"));
  EXPECT_TRUE(Text::contains(decomposed, "\xC3\xA9 au"));
  EXPECT_FALSE(Text::contains(decomposed, "e"));
  EXPECT_TRUE(Text::contains(decomposed, "lait"));
  EXPECT_FALSE(Text::contains("abc", "abcd"));
  // One flag is not part of a pair of flags read differently.
  EXPECT_FALSE(Text::contains("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
                              "\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB"));
}

TEST(Text, GraphemeClusters) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},
      {"e\xCC\x81", 1},                             // e + combining acute
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 3},  // CJK
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},      // thumbs up + skin tone
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},          // DE FR
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 2},  // a flag and a lone indicator
      {"\xE0\xA4\xA8\xE0\xA4\xBF", 1},                          // Devanagari ni
      {"\xEA\xB0\x80", 1},                                      // Hangul syllable
      {"a\xFF\xFE", 3},                                         // bad bytes count as U+FFFD each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(Text::graphemeCount(c.text), c.count);
    const std::vector<std::string_view> parts = Text::graphemes(c.text);
    EXPECT_EQ(parts.size(), c.count);
    std::string joined;
    for (std::string_view part : parts) joined += part;
    EXPECT_EQ(joined, c.text);
  }
}

// ASCII is answered without utf8proc's tables; the answers must be the tables' own, also where
// ASCII sits between the scalars whose clusters carry state (indicators, emoji sequences).
TEST(Text, AsciiShortcutsAgreeWithTheUnicodeTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    const bool letter = category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
    EXPECT_EQ(Text::isLetter(c), letter);
    EXPECT_EQ(Text::isAlphabetic(c), letter);
    EXPECT_EQ(Text::isDecimalDigit(c), category == UTF8PROC_CATEGORY_ND);
    EXPECT_EQ(Text::isNumeric(c), category == UTF8PROC_CATEGORY_ND);
    EXPECT_EQ(Text::isUppercase(c), category == UTF8PROC_CATEGORY_LU);
    EXPECT_EQ(Text::isLowercase(c), category == UTF8PROC_CATEGORY_LL);
    for (char32_t d = 0; d < 0x80; ++d) {
      const std::string pair = {static_cast<char>(c), static_cast<char>(d)};
      EXPECT_EQ(Text::graphemeCount(pair) == 2,
                utf8proc_grapheme_break(static_cast<utf8proc_int32_t>(c),
                                        static_cast<utf8proc_int32_t>(d)));
    }
  }
  // Cluster sizes in scalars by utf8proc alone, scalar after scalar.
  auto reference = [](std::string_view text) {
    std::vector<std::size_t> sizes;
    utf8proc_int32_t state = 0, previous = -1;
    for (std::size_t i = 0; i < text.size();) {
      const Text::Decoded d = Text::decodeAt(text, i);
      const auto scalar = static_cast<utf8proc_int32_t>(d.scalar);
      if (previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state)) {
        sizes.push_back(d.length);
      } else {
        sizes.back() += d.length;
      }
      previous = scalar;
      i += d.length;
    }
    return sizes;
  };
  const std::string de = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", man = "\xF0\x9F\x91\xA8";
  const std::string zwj = "\xE2\x80\x8D", acute = "\xCC\x81", indicator = "\xF0\x9F\x87\xAB";
  for (const std::string& text :
       {"ab" + de + "c" + de + de, indicator + "a" + indicator + indicator + "b" + indicator,
        man + zwj + "a" + man, man + zwj + man + "x" + zwj + man, "e" + acute + "\r\n" + acute,
        "\r" + acute + "\n\r\n\n", "a" + zwj + "b" + acute + "c"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::vector<std::size_t> sizes;
    for (std::string_view part : Text::graphemes(text)) sizes.push_back(part.size());
    EXPECT_EQ(sizes, reference(text));
  }
}

TEST(Text, PrefixGraphemesNeverSplitsACluster) {
  const std::string flags = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {flags, 1, flags.substr(0, 8)},
      {"e\xCC\x81x", 1, "e\xCC\x81"},
      {family + "!", 1, family},
      {"ab", 5, "ab"},
      {"ab", 0, ""},
      {"", 3, ""},
      {"a\r\nb", 2, "a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text::prefixGraphemes(c.text, c.count), c.expected);
  }
}

TEST(Text, ScalarProperties) {
  struct Case {
    char32_t c;
    bool alphabetic, numeric, digit, letter, whitespace, punctuation, symbol, upper, lower;
  };
  const Case cases[] = {
      {U'a', true, false, false, true, false, false, false, false, true},
      {U'Z', true, false, false, true, false, false, false, true, false},
      {U'7', false, true, true, false, false, false, false, false, false},
      {U'\u0663', false, true, true, false, false, false, false, false, false},    // Arabic-Indic 3
      {U'\u00BD', false, true, false, false, false, false, false, false, false},   // one half
      {U'\u2167', true, true, false, false, false, false, false, true, false},     // Roman VIII
      {U'\u093F', true, false, false, false, false, false, false, false, false},   // vowel sign i
      {U'\u0301', false, false, false, false, false, false, false, false, false},  // acute accent
      {U'\u24B6', true, false, false, false, false, false, true, true, false},     // circled A
      {U'\u00AA', true, false, false, true, false, false, false, false, true},     // ordinal a
      {U'\u65E5', true, false, false, true, false, false, false, false, false},    // CJK
      {U'\u00A0', false, false, false, false, true, false, false, false, false},
      {U'\u3000', false, false, false, false, true, false, false, false, false},
      {U'!', false, false, false, false, false, true, false, false, false},
      {U'\u00BF', false, false, false, false, false, true, false, false, false},
      {U'+', false, false, false, false, false, false, true, false, false},
      {U'\U0001F600', false, false, false, false, false, false, true, false, false},
      {U'\u200B', false, false, false, false, false, false, false, false, false},  // zero width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(Text::isAlphabetic(c.c), c.alphabetic);
    EXPECT_EQ(Text::isNumeric(c.c), c.numeric);
    EXPECT_EQ(Text::isDecimalDigit(c.c), c.digit);
    EXPECT_EQ(Text::isLetter(c.c), c.letter);
    EXPECT_EQ(Text::isWhitespace(c.c), c.whitespace);
    EXPECT_EQ(Text::isPunctuation(c.c), c.punctuation);
    EXPECT_EQ(Text::isSymbol(c.c), c.symbol);
    EXPECT_EQ(Text::isUppercase(c.c), c.upper);
    EXPECT_EQ(Text::isLowercase(c.c), c.lower);
  }
  for (char32_t c : {U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u2028', U'\u2029'}) {
    EXPECT_TRUE(Text::isNewline(c));
  }
  EXPECT_FALSE(Text::isNewline(U' '));
  EXPECT_FALSE(Text::isAlphabetic(0x110000));
}

TEST(Text, FullCaseMapping) {
  struct Case {
    std::string_view text, lower, upper;
  };
  const Case cases[] = {
      {"Hello, World", "hello, world", "HELLO, WORLD"},
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},  // fi ligature
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},   // dotted capital I
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},  // final sigma
      {"\xCE\xA3", "\xCF\x83", "\xCE\xA3"},  // sigma alone
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text::lowercased(c.text), c.lower);
    EXPECT_EQ(Text::uppercased(c.text), c.upper);
  }
}

TEST(Text, Trimmed) {
  EXPECT_EQ(Text::trimmed("\xC2\xA0 \t a b \xE2\x80\xA8\r\n"), "a b");
  EXPECT_EQ(Text::trimmed(" \n "), "");
  EXPECT_EQ(Text::trimmed(""), "");
  EXPECT_EQ(Text::trimmed("x"), "x");
  // A stray byte is content, not space.
  EXPECT_EQ(Text::trimmed(" \xA0 "), "\xA0");
}

}  // namespace
}  // namespace tobrisk
