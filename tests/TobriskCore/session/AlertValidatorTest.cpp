#include <gtest/gtest.h>

#include <variant>

#include "session/AlertValidator.h"

namespace tobrisk {
namespace {

constexpr std::string_view kHome = "/home/ana";

// The accepted request, or the rejection's message.
using Outcome = std::variant<AlertRequest, std::string>;

template <typename Make>
Outcome attempt(Make make) {
  try {
    return make();
  } catch (const AlertRejection& rejection) {
    return rejection.description();
  }
}

Outcome fromArguments(const std::vector<std::string>& arguments) {
  return attempt([&] { return AlertValidator::make(arguments, kHome); });
}

// The accepted request shown by `show`, or the rejection's message.
template <typename Show>
std::string describe(const Outcome& outcome, Show show) {
  if (const auto* request = std::get_if<AlertRequest>(&outcome)) return show(*request);
  return std::get<std::string>(outcome);
}

std::string titleOf(const AlertRequest& request) { return request.title; }

std::string messageOf(const Outcome& outcome) {
  return describe(outcome, [](const AlertRequest&) { return std::string("accepted"); });
}

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(AlertValidatorPlain, ControlFormatAndLineBreakScalarsBecomeSpaces) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\tb\nc\rd", "a b c d"},
      {"a\u0085b\u2028c\u2029d\x0B"
       "e\x0C"
       "f",
       "a b c d e f"},
      {"zero\u200Bwidth\u200Djoiner\u202Eflip\uFEFF", "zero width joiner flip "},
      {"caf\u00E9 \u00A0nbsp", "caf\u00E9 \u00A0nbsp"},
      {std::string("nul\0!", 5), "nul !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AlertValidator::plain(c.in), c.out);
  }
}

TEST(AlertValidatorFields, TitleIsCleanedTrimmedAndCountedInGraphemes) {
  struct Case {
    std::string title;
    std::string expected;  // the stored title, or the message
  };
  const Case cases[] = {
      {"  Build\tdone\n ", "Build done"},
      {"\u3000Wide\u3000", "Wide"},
      {"a  b", "a  b"},
      {repeat("x", 16), repeat("x", 16)},
      {repeat("x", 17), "title is longer than 16 characters"},
      {repeat("\U0001F600", 16), repeat("\U0001F600", 16)},
      {repeat("\U0001F1EF\U0001F1F5", 16), repeat("\U0001F1EF\U0001F1F5", 16)},
      {repeat("e\u0301", 16), repeat("e\u0301", 16)},
      {repeat("e\u0301", 17), "title is longer than 16 characters"},
      {"\t\n\u200B \r", "title is required (1 to 16 characters)"},
      {"", "title is required (1 to 16 characters)"},
      {"bad\xFF", "bad\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(
        describe(attempt([&] { return AlertValidator::make({.title = c.title}, kHome); }), titleOf),
        c.expected);
  }
  EXPECT_EQ(messageOf(fromArguments({})), "title is required (1 to 16 characters)");
}

TEST(AlertValidatorFields, BodyLevelTTLAndIDAtTheirLimits) {
  struct Case {
    const char* name;
    AlertFields fields;
    const char* message;
  };
  const Case cases[] = {
      {"body 80", {.body = repeat("b", 80)}, "accepted"},
      {"body 81", {.body = repeat("b", 81)}, "body is longer than 80 characters"},
      {"body 80 after trimming", {.body = " " + repeat("b", 80) + "\n"}, "accepted"},
      {"level FAIL", {.level = "FAIL"}, "accepted"},
      {"level warn", {.level = "warn"}, "level must be info, action or fail"},
      {"level with a space", {.level = " info"}, "level must be info, action or fail"},
      {"level empty", {.level = ""}, "level must be info, action or fail"},
      {"ttl 86400", {.ttl = "86400"}, "accepted"},
      {"ttl +30", {.ttl = "+30"}, "accepted"},
      {"ttl -0", {.ttl = "-0"}, "accepted"},
      {"ttl 86401", {.ttl = "86401"}, "ttl must be 0 to 86400 seconds"},
      {"ttl 86,401", {.ttl = "86,401"}, "ttl must be 0 to 86400 seconds"},
      {"ttl -1", {.ttl = "-1"}, "ttl must be 0 to 86400 seconds"},
      {"ttl 1.5", {.ttl = "1.5"}, "ttl must be 0 to 86400 seconds"},
      {"ttl 5s", {.ttl = "5s"}, "ttl must be 0 to 86400 seconds"},
      {"ttl empty", {.ttl = ""}, "ttl must be 0 to 86400 seconds"},
      {"ttl spaces", {.ttl = " \t "}, "ttl must be 0 to 86400 seconds"},
      {"ttl sign alone", {.ttl = "+"}, "ttl must be 0 to 86400 seconds"},
      {"ttl two signs", {.ttl = "+-3"}, "ttl must be 0 to 86400 seconds"},
      {"ttl arabic digits", {.ttl = "\u0663"}, "ttl must be 0 to 86400 seconds"},
      {"ttl beyond 64 bits", {.ttl = "99999999999999999999999"}, "ttl must be 0 to 86400 seconds"},
      {"ttl inner space", {.ttl = "3 0"}, "ttl must be 0 to 86400 seconds"},
      {"id allowed", {.id = "a.b_c:d-1"}, "accepted"},
      {"id 64", {.id = repeat("i", 64)}, "accepted"},
      {"id 65", {.id = repeat("i", 65)}, "id must be 1 to 64 letters, digits or . _ : -"},
      {"id empty", {.id = ""}, "id must be 1 to 64 letters, digits or . _ : -"},
      {"id space", {.id = "a b"}, "id must be 1 to 64 letters, digits or . _ : -"},
      {"id slash", {.id = "a/b"}, "id must be 1 to 64 letters, digits or . _ : -"},
      {"id padded", {.id = " a"}, "id must be 1 to 64 letters, digits or . _ : -"},
      {"id letter beyond ASCII", {.id = "\u00E9"}, "id must be 1 to 64 letters, digits or . _ : -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlertFields fields = c.fields;
    fields.title = "T";
    EXPECT_EQ(messageOf(attempt([&] { return AlertValidator::make(fields, kHome); })), c.message);
  }
}

TEST(AlertValidatorFields, StoresTheParsedValues) {
  const AlertRequest request = AlertValidator::make(
      {.title = "T", .level = "ACTION", .open = "/tmp/x/", .id = "a.b_c:d-1", .ttl = " 30\t"},
      kHome);
  EXPECT_EQ(request.level, AlertLevel::action);
  EXPECT_EQ(request.ttl, 30);
  EXPECT_EQ(request.id, "a.b_c:d-1");
  EXPECT_EQ(request.open, "/tmp/x");
  EXPECT_EQ(request.body, "");

  const AlertRequest defaults = AlertValidator::make({.title = "T"}, kHome);
  EXPECT_EQ(defaults.level, AlertLevel::info);
  EXPECT_EQ(defaults.ttl, 0);
  EXPECT_FALSE(defaults.id);
  EXPECT_FALSE(defaults.open);
}

TEST(AlertValidatorFields, TheFirstFailingCheckWinsInTheOrderOfTheFields) {
  const std::string badTitle = repeat("t", 17);
  const std::string badBody = repeat("b", 81);
  struct Case {
    AlertFields fields;
    const char* message;
  };
  const Case cases[] = {
      {{badTitle, badBody, "warn", "x:y", "", "-1"}, "title is longer than 16 characters"},
      {{"T", badBody, "warn", "x:y", "", "-1"}, "body is longer than 80 characters"},
      {{"T", "", "warn", "x:y", "", "-1"}, "level must be info, action or fail"},
      {{"T", "", "info", "x:y", "", "-1"}, "ttl must be 0 to 86400 seconds"},
      {{"T", "", "info", "x:y", "", "1"}, "id must be 1 to 64 letters, digits or . _ : -"},
      {{"T", "", "info", "x:y", "i", "1"}, "open must be a local path, not a URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(messageOf(attempt([&] { return AlertValidator::make(c.fields, kHome); })), c.message);
  }
}

TEST(AlertValidatorOpenPath, AcceptsOnlyNormalisedLocalPathsUnderHomeOrTmp) {
  struct Case {
    std::string open;
    std::string expected;  // the returned path, or the message
  };
  const std::string notAbsolute = "open must be an absolute path";
  const std::string outside = "open must be under your home folder or /tmp";
  const Case cases[] = {
      {"/tmp", "/tmp"},
      {"/tmp/", "/tmp"},
      {"/tmp///", "/tmp"},
      {"  /tmp/a\t", "/tmp/a"},
      {"/private/tmp/a", "/private/tmp/a"},
      {"/home/ana", "/home/ana"},
      {"/home/ana/src/b:c", "/home/ana/src/b:c"},
      {"/home/ana/.../a..b/./x", "/home/ana/.../a..b/./x"},
      {"~/x", notAbsolute},
      {"x/y", notAbsolute},
      {"", notAbsolute},
      {"/tmp/" + repeat("a", 1019), "/tmp/" + repeat("a", 1019)},
      {"/tmp/" + repeat("a", 1020), notAbsolute},
      {std::string("/tmp/a\0b", 8), notAbsolute},
      {"ftp://a/b", "open must be a local path, not a URL"},
      {"x:y", "open must be a local path, not a URL"},
      {"https://example.com/tmp", "open must be a local path, not a URL"},
      {"/tmp/../etc", "open must not contain .."},
      {"/home/ana/..", "open must not contain .."},
      {"/etc/hosts", outside},
      {"/tmpfoo", outside},
      {"/home/anabel/x", outside},
      {"/", outside},
      {"file:///tmp/a%20b", "/tmp/a b"},
      {"FILE:///tmp/a", "/tmp/a"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file:///tmp/x?q=1#f", "/tmp/x"},
      {"file://server/tmp/x", "open is not a local file URL"},
      {"file://:port/tmp/x", "open is not a local file URL"},
      {"file:///tmp/a%00b", notAbsolute},
      {"file:///tmp/%2E%2E/etc", "open must not contain .."},
      {"file://", notAbsolute},
      {"file:/tmp/x", "open must be a local path, not a URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    const auto outcome = [&]() -> std::string {
      try {
        return AlertValidator::openPath(c.open, kHome);
      } catch (const AlertRejection& rejection) {
        return rejection.description();
      }
    }();
    EXPECT_EQ(outcome, c.expected);
  }
}

TEST(AlertValidatorOpenPath, HomeMatchesUnderCanonicalEquivalenceAndAnEmptyHomeIsNoRoot) {
  EXPECT_EQ(AlertValidator::openPath("/home/jose\u0301/a", "/home/jos\u00E9"),
            "/home/jose\u0301/a");
  EXPECT_EQ(AlertValidator::openPath("/home/ana/a", "/home/ana/"), "/home/ana/a");
  // An empty home would otherwise admit every absolute path.
  EXPECT_THROW(AlertValidator::openPath("/etc/passwd", ""), AlertRejection);
  EXPECT_THROW(AlertValidator::openPath("/etc/passwd", "/"), AlertRejection);
}

TEST(AlertValidatorArguments, ParsesOptionsWithSpaceOrEquals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;  // the title, or the message
  };
  const Case cases[] = {
      {{"--title=A=B"}, "A=B"},
      {{"--title", "One", "--title", "Two"}, "Two"},
      {{"--title", "--body"}, "--body"},
      {{"--title=", "--title", "X"}, "X"},
      {{"--title", "X", "--color", "red"}, "unknown option --color"},
      {{"--title", "X", "--Title=Y"}, "unknown option --Title"},
      {{"--title", "X", "--color"}, "--color needs a value"},
      {{"--title"}, "--title needs a value"},
      {{"title", "X"}, "unexpected argument title"},
      {{"--title", "X", "-v"}, "unexpected argument -v"},
      {{"tobrisk://alert?title=Hi"}, "unexpected argument tobrisk://alert?title=Hi"},
      {{"--=x", "--title", "X"}, "unknown option --"},
      {{"--id=", "--title", "X"}, "id must be 1 to 64 letters, digits or . _ : -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describe(fromArguments(c.arguments), titleOf), c.expected);
  }
}

TEST(AlertValidatorArguments, PassesEveryOptionToTheFieldChecks) {
  const AlertRequest request =
      AlertValidator::make({"--title", "Deploy", "--body=all green", "--level", "fail", "--open",
                            "/home/ana/log", "--id", "ci:1", "--ttl", "60"},
                           kHome);
  const AlertRequest expected{"Deploy", "all green", AlertLevel::fail, "/home/ana/log", "ci:1", 60};
  EXPECT_EQ(request, expected);
}

TEST(AlertValidatorLink, AcceptsOnlyTobriskAlertLinksWithKnownParameters) {
  struct Case {
    std::string link;
    std::string expected;  // title|body, or the message
  };
  const std::string notALink = "not a tobrisk://alert link";
  const Case cases[] = {
      {"tobrisk://alert?title=Hi", "Hi|"},
      {"TOBRISK://ALERT?title=Hi", "Hi|"},
      {"tobrisk://alert/x?title=Hi", "Hi|"},
      {"tobrisk://alert?title=a+b", "a+b|"},
      {"tobrisk://alert?title=a%20b&body=%E2%9C%93", "a b|\u2713"},
      {"tobrisk://alert?title=Hi&body", "Hi|"},
      {"tobrisk://alert?title=One&title=Two", "Two|"},
      {"tobrisk://alert?title=100%", "100%|"},
      {"tobrisk://alert?title=Hi&", "Hi|"},
      {"tobrisk://alert?title=Hi#frag", "Hi|"},
      {"tobrisk://alert?title", "title is required (1 to 16 characters)"},
      {"tobrisk://alert?", "title is required (1 to 16 characters)"},
      {"tobrisk://alert?title=Hi&foo=1", "unknown parameter foo"},
      {"tobrisk://alert?Title=Hi", "unknown parameter Title"},
      {"tobrisk://alert?title=Hi&level=loud", "level must be info, action or fail"},
      {"tobrisk://alert?title=Hi&open=/etc/passwd", "open must be under your home folder or /tmp"},
      {"tobrisk://alert", notALink},
      {"tobrisk://alert#title=Hi", notALink},
      {"tobrisk:alert?title=Hi", notALink},
      {"tobrisk://other?title=Hi", notALink},
      {"other://alert?title=Hi", notALink},
      {"tobrisk://alert:x?title=Hi", notALink},
      {"not a link", notALink},
      {"", notALink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const Outcome outcome = attempt([&] { return AlertValidator::makeFromLink(c.link, kHome); });
    EXPECT_EQ(describe(outcome, [](const AlertRequest& r) { return r.title + "|" + r.body; }),
              c.expected);
  }
}

TEST(AlertRejection, IsAnErrorWhoseTextIsTheDescription) {
  const AlertRejection rejection("title is longer than 16 characters");
  const Error& error = rejection;
  EXPECT_STREQ(error.what(), "title is longer than 16 characters");
  EXPECT_EQ(rejection, AlertRejection("title is longer than 16 characters"));
  EXPECT_FALSE(rejection == AlertRejection("other"));
}

}  // namespace
}  // namespace tobrisk
