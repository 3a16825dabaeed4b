#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "session/Redactor.h"
#include "foundation/Regex.h"
#include "TestSupport.h"
#include "foundation/Text.h"

namespace tobrisk {
namespace {

constexpr std::string_view home = "/home/dev";

struct Case {
  std::string_view name;
  std::string input;
  std::optional<std::string_view> project;
  std::string expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Redactor::redact(c.input, c.project, home), c.expected);
  }
}

TEST(Redactor, FoldsOntoOneTrimmedLine) {
  expectCases({
      {"line feeds and tabs", "make\nall\tinstall", std::nullopt, "make all install"},
      {"other runs of spaces stay", "a  \n  b", std::nullopt, "a     b"},
      {"ends trimmed", " \t ls -la \n", std::nullopt, "ls -la"},
      {"no-break space trimmed", "\u00a0ls\u3000", std::nullopt, "ls"},
      {"CR LF is one break", "echo a\r\necho b", std::nullopt, "echo a echo b"},
      {"other line breaks", "a\rb\u2028c\u0085d", std::nullopt, "a b c d"},
      {"empty", "", std::nullopt, ""},
      {"only blanks", " \n\t ", std::nullopt, ""},
  });
}

TEST(Redactor, MakesPathsRelativeToProjectAndHome) {
  expectCases({
      {"inside project", "cat /work/app/src/main.c", "/work/app", "cat src/main.c"},
      {"project with slash", "cat /work/app/src/main.c", "/work/app/", "cat src/main.c"},
      {"every occurrence", "cp /work/app/a /work/app/b", "/work/app", "cp a b"},
      {"project folder itself stays", "cd /work/app", "/work/app", "cd /work/app"},
      {"root project removes nothing", "cat /etc/hosts", "/", "cat /etc/hosts"},
      {"empty project removes nothing", "cat /etc/hosts", "", "cat /etc/hosts"},
      {"home", "vim /home/dev/.zshrc", std::nullopt, "vim ~/.zshrc"},
      {"project under home first", "cat /home/dev/app/x /home/dev/y", "/home/dev/app", "cat x ~/y"},
      {"other user's home untouched", "ls /home/devon/x", std::nullopt, "ls /home/devon/x"},
      // The same folder name in composed and decomposed form is the same folder.
      {"canonically equal project", "cat /work/cafe\u0301/a.txt", "/work/caf\u00e9", "cat a.txt"},
  });
}

TEST(Redactor, HomeFolderEdgeCases) {
  EXPECT_EQ(Redactor::redact("ls /home/dev/x", std::nullopt, "/home/dev/"), "ls ~/x");
  EXPECT_EQ(Redactor::redact("ls /etc/x", std::nullopt, "/"), "ls /etc/x");
  EXPECT_EQ(Redactor::redact("ls /etc/x", std::nullopt, ""), "ls /etc/x");
  test::ScopedEnv env("HOME", "/srv/someone");
  EXPECT_EQ(Redactor::redact("ls /srv/someone/notes", std::nullopt), "ls ~/notes");
}

TEST(Redactor, MasksCredentialsByRule) {
  expectCases({
      {"authorization header keeps scheme",
       "curl -H 'Authorization: Bearer abc123' https://api.example.com", std::nullopt,
       "curl -H 'Authorization: Bearer ***' https://api.example.com"},
      {"authorization with basic", "authorization: basic dXNlcjpwYXNz", std::nullopt,
       "authorization: basic ***"},
      // Rule 4 then takes authorization=basic as a NAME=value pair.
      {"authorization with equals", "authorization=basic dXNlcjpwYXNz", std::nullopt,
       "authorization=*** ***"},
      {"authorization without scheme", "-H \"AUTHORIZATION:secretvalue\"", std::nullopt,
       "-H \"AUTHORIZATION:***\""},
      {"lone bearer any case", "send bEaReR xyz.abc", std::nullopt, "send Bearer ***"},
      {"bearer needs a word boundary", "unbearer xyz", std::nullopt, "unbearer xyz"},
      {"option with space", "tool --api-key s3cr3t run", std::nullopt, "tool --api-key *** run"},
      {"option with equals", "mysql --password=hunter2 -u root", std::nullopt,
       "mysql --password=*** -u root"},
      {"single dash option", "cmd -token abc", std::nullopt, "cmd -token ***"},
      {"prefixed option name", "gh --github-token=abc", std::nullopt, "gh --github-token=***"},
      {"access key spellings", "aws --access_key AKX --ACCESSKEY B", std::nullopt,
       "aws --access_key *** --ACCESSKEY ***"},
      {"double-quoted value whole", "x --secret \"two words\" y", std::nullopt, "x --secret *** y"},
      {"single-quoted value whole", "x --passwd='a b c' y", std::nullopt, "x --passwd=*** y"},
      {"assignment of any name", "make CFLAGS=-O2 all", std::nullopt, "make CFLAGS=*** all"},
      {"quoted assignment", "env NAME=\"a b\" run", std::nullopt, "env NAME=*** run"},
      {"secret word needs a dash before it", "api-key=abc", std::nullopt, "api-key=***"},
      {"AI service key", "echo sk-ant-api03-abcdefXYZ", std::nullopt, "echo ***"},
      {"payment test key", "use sk_test_4eC39HqLyjWDarjtT1zdp7dc", std::nullopt, "use ***"},
      {"GitHub classic token", "push ghp_abcdefghij0123456789", std::nullopt, "push ***"},
      {"GitHub fine-grained token", "github_pat_11ABCDEFG_0123abc", std::nullopt, "***"},
      {"chat workspace token", "post xoxb-123-456-abcdef", std::nullopt, "post ***"},
      {"cloud access key id", "key AKIAIOSFODNN7EXAMPLE", std::nullopt, "key ***"},
      {"cloud API key", "k AIzaSyA1234567890abcdefgh", std::nullopt, "k ***"},
      {"vendor prefix inside a word", "task-abcdefgh", std::nullopt, "task-abcdefgh"},
  });
}

// Each rule runs only when the text holds a literal it needs: every vendor prefix must be one.
TEST(Redactor, MasksEveryVendorKeyPrefix) {
  for (std::string_view key :
       {"sk-abcdef", "sk_live_abcdef", "rk_live_abcdef", "rk_test_abcdef", "ghp_0123456789",
        "gho_0123456789", "ghu_0123456789", "ghs_0123456789", "ghr_0123456789",
        "github_pat_0123456789", "xoxa-abcdef", "xoxp-abcdef", "xoxr-abcdef", "xoxs-abcdef",
        "AKIA0123456789AB", "AIza0123456789abcdefghij"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Redactor::redact("use " + std::string(key) + " now", std::nullopt, home),
              "use *** now");
  }
}

TEST(Redactor, MasksRandomLookingTokensOnly) {
  expectCases({
      {"40 random characters", "login Zx9Qw3Er7Ty1Ui5Op2As8Df4Gh6Jk0LmNbVcXz", std::nullopt,
       "login ***"},
      {"base64 with slash and plus", "echo ab+cd/EF12gh34IJ56kl78MN", std::nullopt, "echo ***"},
      {"path of 40 characters", "ls usr/local/share/applications/x1/Thing9", std::nullopt,
       "ls usr/local/share/applications/x1/Thing9"},
      {"low entropy", "id aaaaaaaaaaaaaaaaaaaa1", std::nullopt, "id aaaaaaaaaaaaaaaaaaaa1"},
      {"20 characters too short", "id Zx9Qw3Er7Ty1Ui5Op2As", std::nullopt,
       "id Zx9Qw3Er7Ty1Ui5Op2As"},
      {"21 characters enough", "id Zx9Qw3Er7Ty1Ui5Op2AsK", std::nullopt, "id ***"},
      {"no digit", "id AbCdEfGhIjKlMnOpQrStUvWxYz", std::nullopt, "id AbCdEfGhIjKlMnOpQrStUvWxYz"},
      {"several tokens", "a Zx9Qw3Er7Ty1Ui5Op2AsK b Mn8Bv7Cx6Zl5Kj4Hg3Fd2S c", std::nullopt,
       "a *** b *** c"},
  });
}

TEST(Redactor, LooksSecret) {
  struct SecretCase {
    std::string_view token;
    bool secret;
  };
  const SecretCase cases[] = {
      {"Zx9Qw3Er7Ty1Ui5Op2AsK", true},
      {"zx9qw3er7ty1ui5op2ask", true},   // one case is enough
      {"aaaaaaaaaaaaaaaaaaaa1", false},  // entropy far below 3.5
      {"abcdefghijklmnopqrstu", false},  // no number
      {"012345678901234567890", false},  // no letter
      {"", false},
      // 8 characters twice and 4 characters four times: exactly 3.5 bits.
      {"aabbccddeeffgghh1111222233334444", true},
      // Letters beyond ASCII are cased letters too.
      {"\u00e91\u00e82\u00e03\u00f94\u00ea5\u00e26\u00ee7\u00f48\u00fb9\u00e70", true},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(Redactor::looksSecret(c.token), c.secret);
  }
}

TEST(Redactor, CutsToEightyCharactersWithoutSplittingOne) {
  const std::string eighty(80, 'a');
  EXPECT_EQ(Redactor::redact(eighty, std::nullopt, home), eighty);
  EXPECT_EQ(Redactor::redact(eighty + "b", std::nullopt, home), std::string(79, 'a') + "\u2026");

  std::string thumbs;  // each a base and a skin-tone modifier: one character, two scalars
  for (int i = 0; i < 81; ++i) thumbs += "\U0001F44D\U0001F3FD";
  const std::string cut = Redactor::redact(thumbs, std::nullopt, home);
  EXPECT_EQ(Text::graphemeCount(cut), 80u);
  EXPECT_TRUE(cut.ends_with("\U0001F44D\U0001F3FD\u2026"));

  std::string eightyWide;
  for (int i = 0; i < 80; ++i) eightyWide += "\u00e9";
  EXPECT_EQ(Redactor::redact(eightyWide, std::nullopt, home), eightyWide);
}

TEST(Redactor, IllFormedTextIsRepairedNotDropped) {
  EXPECT_EQ(Redactor::redact(std::string("ls \xff\xfe x"), std::nullopt, home),
            "ls \uFFFD\uFFFD x");
  EXPECT_EQ(Redactor::redact(std::string("a\0b", 3), std::nullopt, home), std::string("a\0b", 3));
}

// A run of dashes, letters and digits that looks random enough to be masked as one token.
std::string mixedRun(std::size_t size) {
  std::string run;
  for (std::size_t i = 0; run.size() < size; ++i) {
    run += '-';
    run += static_cast<char>('a' + i % 26);
    run += static_cast<char>('A' + (i / 26) % 26);
    run += static_cast<char>('0' + i % 10);
  }
  return run;
}

// Hundreds of kilobytes that would make a backtracking pattern search far beyond its match limit;
// a limit hit would leave the secrets after them unmasked.
TEST(Redactor, SecretAfterHalfAMegabyteOfAwkwardTextIsStillMasked) {
  const std::string run = mixedRun(500'000);
  EXPECT_EQ(Redactor::redact("-" + run + " --password=hunter2 key=v", std::nullopt, home),
            "*** --password=*** key=***");
  EXPECT_EQ(Redactor::redact("a" + run + " --api-key s", std::nullopt, home), "*** --api-key ***");
  EXPECT_EQ(Redactor::redact("--token='" + std::string(500'000, 'x') + " --secret=abc",
                             std::nullopt, home),
            "--token=*** --secret=***");

  struct Big {
    std::string_view name;
    std::string text;
    std::string expectedStart;
  };
  const Big cases[] = {
      {"dashes", "--password=hunter2 " + std::string(500'000, '-') + " --token abc",
       "--password=*** ----"},
      {"one long word", "x" + std::string(500'000, 'k') + "z --password=hunter2", "xkkkk"},
      {"authorization spaces", "Authorization:" + std::string(500'000, ' ') + "x",
       "Authorization:    "},
      {"many assignments",
       [] {
         std::string s;
         while (s.size() < 500'000) s += "A=b ";
         return s;
       }(),
       "A=*** A=*** "},
  };
  for (const Big& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Redactor::redact(c.text, std::nullopt, home);
    EXPECT_TRUE(out.starts_with(c.expectedStart)) << out;
    EXPECT_EQ(Text::graphemeCount(out), Redactor::maxLength);
  }
}

// The secret-option rule is written so that long option-like runs are scanned once; it must still
// mask exactly what the rule says: one or two dashes, any name run, a secret word, "=" or white
// space, and the value. Compared with the rule written plainly, on many short random texts.
TEST(Redactor, SecretOptionRuleMatchesItsPlainForm) {
  const Regex plain(
      R"((-{1,2}[A-Za-z0-9_-]*(?:token|password|passwd|secret|api[-_]?key|access[-_]?key)[=\s]+))"
      R"(("[^"]*"|'[^']*'|\S+))",
      Regex::caseInsensitive);
  // The other steps of the line in the same order, with the plain rule in its place (the pieces
  // below never form a vendor key, so that rule is left out).
  const Regex authorization(R"((authorization\s*[:=]\s*)((?:bearer|basic|token)\s+)?[^\s'"]+)",
                            Regex::caseInsensitive);
  const Regex bearer(R"(\bbearer\s+[^\s'"]+)", Regex::caseInsensitive);
  const Regex assignment(R"(\b([A-Za-z_][A-Za-z0-9_]*)=(?:"[^"]*"|'[^']*'|\S+))");
  auto reference = [&](std::string_view input) {
    std::string text(Text::trimmed(input));
    text = authorization.replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return std::string(m.view(s, 1)) + std::string(m.view(s, 2)) + "***";
    });
    text = bearer.replaceAll(text, "Bearer ***");
    text = plain.replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return std::string(m.view(s, 1)) + "***";
    });
    text = assignment.replaceAll(text, [](std::string_view s, const Regex::Match& m) {
      return std::string(m.view(s, 1)) + "=***";
    });
    return Redactor::replaceHighEntropy(text);
  };

  const std::string_view pieces[] = {"-",    "--",   "api",    "key",    "_",    "access", "token",
                                     "Pass", "word", "passwd", "secret", "=",    " ",      "\"",
                                     "'",    "x",    "9",      "-key",   "api-", "KEY"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 9);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    if (text.size() > 50) continue;  // stays below the cut
    ASSERT_EQ(Redactor::redact(text, std::nullopt, ""), reference(text))
        << "text: [" << text << "]";
  }
}

}  // namespace
}  // namespace tobrisk
