#include <gtest/gtest.h>

#include <cmath>

#include "activity/ClipboardClassifier.h"

namespace tobrisk {
namespace {

using Trace = ClipboardAction::Trace;
using JSON = ClipboardAction::JSON;
using Color = ClipboardAction::Color;

// Runs of letters and digits, so that no test token is a real one.
std::string run(std::size_t n, std::string_view alphabet = "aB3dE5gH7k") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}

bool isSecret(std::string_view text) {
  auto action = ClipboardClassifier::classify(text);
  return action && action->get<ClipboardAction::Secret>() != nullptr;
}

TEST(ClipboardClassifier, EachSecretPatternBesideItsNearMiss) {
  struct Case {
    std::string family, secret, nearMiss;
  };
  // Near misses sit inside a sentence, so that they are not long tokens either.
  const Case cases[] = {
      {"PEM key", "-----BEGIN RSA PRIVATE KEY-----\nMIIE", "-----BEGIN PUBLIC KEY-----\nMIIB"},
      {"PEM block", "-----BEGIN PGP PRIVATE KEY BLOCK-----",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----"},
      {"PEM bare", "x -----BEGIN PRIVATE KEY----- y", "x -----BEGIN PRIVATE KEY y"},
      {"AI key", "use sk-" + run(16) + " now", "use sk-" + run(15) + " now"},
      {"AI key at word start", "use sk-proj-" + run(20) + " now",
       "use task-" + run(20, "ab") + " now"},
      {"payment key", "is sk_live_" + run(16) + " ok", "is sk_live_" + run(15) + " ok"},
      {"payment test key", "is rk_test_" + run(16) + " ok", "is xk_test_" + run(16) + " ok"},
      {"webhook secret", "is whsec_" + run(16) + " ok", "is whsec_" + run(15) + " ok"},
      {"code-host token", "is ghp_" + run(30) + " ok", "is ghx_" + run(30) + " ok"},
      {"code-host refresh", "is ghr_" + run(30) + " ok", "is ghr_" + run(29) + " ok"},
      {"fine-grained token", "is github_pat_" + run(30, "a_1") + " ok",
       "is github_pat_" + run(29, "a_1") + " ok"},
      {"second code host", "is glpat-" + run(20, "a-1") + " ok", "is glpat-" + run(19) + " ok"},
      {"team chat", "is xoxb-" + run(10, "1-a") + " ok", "is xoxz-" + run(10) + " ok"},
      {"cloud key id", "id AKIA" + run(16, "ABC123") + " ok",
       "id AKIA" + run(17, "ABC123") + " ok"},
      {"cloud temporary id", "id ASIA" + run(16, "XYZ789") + ".",
       "id ASIA" + run(16, "xyz789") + "."},
      {"second cloud key", "k AIza" + run(35, "a_-1b") + " ok",
       "k AIza" + run(34, "a_-1b") + " ok"},
      {"registry token", "t npm_" + run(36) + " ok", "t npm_" + run(37) + " ok"},
      {"model hub", "t hf_" + run(30) + " ok", "t hf_" + run(29) + " ok"},
      {"mail service", "k SG." + run(16) + "." + run(16) + " ok",
       "k SG." + run(16) + "." + run(15) + " ok"},
      {"shop token", "t shpat_" + run(32, "0123456789abcdef") + " ok",
       "t shpat_" + run(32, "0123456789ABCDEF") + " ok"},
      {"JSON web token", "jwt eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl ok",
       "jwt eyJhbGciO.eyJzdWIiOiIx.c2lnbmF0dXJl ok"},
      {"bearer", "Authorization: Bearer " + run(20, "a.b_c~d+e/f=g-1"),
       "Authorization: Bearer " + run(19)},
      {"bearer any case", "header BEARER " + run(24), "header bearers " + run(24)},
      {"URL credentials", "git clone https://me:pa55@host/x", "git clone https://me:pw@host/x"},
      {"URL with user only", "redis://default:s3cr3t@localhost:6379", "open https://me@host/x"},
      {"assignment", "API_KEY=" + run(8), "API_KEY=" + run(7)},
      {"assignment quoted", "\"client_secret\": \"" + run(12) + "\"",
       "\"client_id\": \"" + run(12) + "\""},
      {"assignment any case", "export GITHUB-TOKEN = '" + run(9) + "'",
       "export GITHUB-TOKEN " + run(9)},
      {"password", "password: hunter2hunter2", "password: hunter2, ok"},
      {"private key name", "private-key=" + run(8), "private key=" + run(8)},
      {"pwd", "db.pwd:" + run(10), "pwdx " + run(10)},
      {"name after another script", "x \u00e9.token=" + run(8), "x \u00e9token=" + run(8)},
      {"second part of a name", "\u00e9token.secret=" + run(8), "\u00e9token_secret=" + run(8)},
      {"value counted in characters", "password=\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c",
       "password=\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_TRUE(isSecret(c.secret)) << c.secret;
    EXPECT_FALSE(isSecret(c.nearMiss)) << c.nearMiss;
  }
}

TEST(ClipboardClassifier, CardNumbersMustPassTheLuhnCheck) {
  struct Case {
    std::string text;
    bool secret;
  };
  const Case cases[] = {
      {"4242 4242 4242 4242", true},
      {"4242 4242 4242 4241", false},
      {"4111-1111-1111-1111", true},
      {"4222222222222", true},  // 13 digits
      {"422222222222", false},  // 12 digits
      {"6011000990139424", true},
      {"1234567812345678", false},
      {"4242 4242 4242 4242 0000", false},   // 20 digits
      {"4242  4242  4242  4242  0", false},  // 25 characters
      {"\u0664\u0662\u0664\u0662\u0664\u0662\u0664\u0662\u0664\u0662\u0664\u0662\u0664\u0662"
       "\u0664\u0662",
       true},  // Arabic-Indic digits carry their values
      {"4242 4242 4242 424x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSecret(c.text), c.secret);
    if (!c.secret) {
      EXPECT_EQ(ClipboardClassifier::classify(c.text), std::nullopt);
    }
  }
}

TEST(ClipboardClassifier, LongTokensButNotIdsDigestsPathsOrNames) {
  struct Case {
    std::string text;
    bool secret;
  };
  const Case cases[] = {
      {run(30, "q8Zr2LmX0pWn5"), true},
      {run(24, "a1"), true},
      {run(23, "a1"), false},
      {run(512, "a1"), true},
      {run(513, "a1"), false},
      {run(30, "abcdef"), false},                           // no digit
      {run(30, "123456"), false},                           // no letter
      {"Zm9vYmFy/YmF6+cXV4LmNvbQ==12", true},               // Base64 characters are allowed
      {"da39a3ee5e6b4b0d3255bfef95601890afd80709", false},  // commit id
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false},
      {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85x", true},
      {"123e4567-e89b-12d3-a456-426614174000", false},  // UUID
      {"123e4567-e89b-12d3-a456-42661417400g", true},
      {"com.example2.application.helper", false},  // reverse-DNS name
      {"com.example2-application.helper", true},
      {"/usr/local/share/thing12345678", false},
      {"./build/output/release12345678", false},
      {"~/projects/app/main12345678901", false},
      {"HtTpS//example.com/abc123def4567", false},
      {"abc123def456ghi789jkl012 mno", false},  // white space
      {"abc123def456ghi789jkl012!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSecret(c.text), c.secret);
  }
}

TEST(ClipboardClassifier, JavaScriptTraceKeepsFiveFramesAndFoldsHomes) {
  std::string text = "TypeError: Cannot read properties of undefined (reading 'map')\n";
  for (int i = 1; i <= 12; ++i)
    text += "    at f" + std::to_string(i) + " (/Users/alice/app/src/f.js:" + std::to_string(i) +
            ":5)\n";
  text += "Node.js v20.0.0\n";
  auto action = ClipboardClassifier::classify(text);
  ASSERT_TRUE(action);
  const Trace* trace = action->get<Trace>();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->exception, "TypeError");
  EXPECT_EQ(trace->omittedFrames, 7);
  EXPECT_EQ(trace->cleaned,
            "TypeError: Cannot read properties of undefined (reading 'map')\n"
            "    at f1 (~/app/src/f.js:1:5)\n"
            "    at f2 (~/app/src/f.js:2:5)\n"
            "    at f3 (~/app/src/f.js:3:5)\n"
            "    at f4 (~/app/src/f.js:4:5)\n"
            "    at f5 (~/app/src/f.js:5:5)\n"
            "    ... (7 more frames left out)");
}

TEST(ClipboardClassifier, FrameListEdgeCases) {
  struct Case {
    std::string name, text;
    Trace expected;
  };
  const Case cases[] = {
      {"six frames, one left out",
       "\n\nError: boom\n  detail\n\n    at a (x:1)\n    at b (x:2)\n    at c (x:3)\n"
       "    at d (x:4)\n    at e (x:5)\n    at f (x:6)\n",
       {"Error",
        "Error: boom\n  detail\n    at a (x:1)\n    at b (x:2)\n    at c (x:3)\n    at d (x:4)\n"
        "    at e (x:5)\n    ... (1 more frames left out)",
        1}},
      {"CR LF ends the frames after the first",
       "java.lang.IllegalStateException: nope\r\n\tat com.a.B.c(B.java:1)\r\n"
       "\tat com.a.B.d(B.java:2)\r\n",
       {"java.lang.IllegalStateException",
        "java.lang.IllegalStateException: nope\n"
        "\tat com.a.B.c(B.java:1)",
        0}},
      {"no name and no colon piece",
       ":::\n    at a (x:1)\n    at b (x:2)\nError here",
       {"Trace", ":::\n    at a (x:1)\n    at b (x:2)", 0}},
      {"name from the first colon piece",
       "panic: runtime Error\n    at a (C:\\Users\\bob\\x.js:1)\n    at b (/home/eve/y.js:2)",
       {"panic", "panic: runtime Error\n    at a (~\\x.js:1)\n    at b (~/y.js:2)", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto action = ClipboardClassifier::classify(c.text);
    ASSERT_TRUE(action);
    ASSERT_NE(action->get<Trace>(), nullptr);
    EXPECT_EQ(*action->get<Trace>(), c.expected);
  }
}

TEST(ClipboardClassifier, PythonTracebackFromTheLastTracebackLine) {
  const std::string text =
      "Traceback (most recent call last):\n"
      "  File \"/home/bob/app/main.py\", line 10, in <module>\n"
      "    main()\n"
      "  File \"/home/bob/app/main.py\", line 6, in main\n"
      "    run()\n"
      "\n"
      "  File \"/Users/bob/app/run.py\", line 3, in run\n"
      "    raise ValueError(\"bad value\")\n"
      "    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
      "ValueError: bad value\n";
  auto action = ClipboardClassifier::classify(text);
  ASSERT_TRUE(action);
  const Trace* trace = action->get<Trace>();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->exception, "ValueError");
  EXPECT_EQ(trace->omittedFrames, 0);
  EXPECT_EQ(trace->cleaned,
            "Traceback (most recent call last):\n"
            "  File \"~/app/main.py\", line 10, in <module>\n"
            "    main()\n"
            "  File \"~/app/main.py\", line 6, in main\n"
            "    run()\n"
            "  File \"~/app/run.py\", line 3, in run\n"
            "    raise ValueError(\"bad value\")\n"
            "    ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
            "ValueError: bad value");

  std::string chained =
      "Traceback (most recent call last):\n  File \"a.py\", line 1, in <module>\n"
      "KeyError: 'x'\n\nDuring handling of the above exception, another exception occurred:\n\n"
      "Traceback (most recent call last):\n";
  for (int i = 1; i <= 7; ++i) chained += "  File \"b.py\", line " + std::to_string(i) + ", in f\n";
  chained += "    g()\nmodule.CustomError: again\nThe above exception was the direct cause\n";
  action = ClipboardClassifier::classify(chained);
  ASSERT_TRUE(action);
  trace = action->get<Trace>();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->exception, "module.CustomError");
  EXPECT_EQ(trace->omittedFrames, 2);
  EXPECT_EQ(trace->cleaned,
            "Traceback (most recent call last):\n"
            "  ... (2 earlier frames left out)\n"
            "  File \"b.py\", line 3, in f\n  File \"b.py\", line 4, in f\n"
            "  File \"b.py\", line 5, in f\n  File \"b.py\", line 6, in f\n"
            "  File \"b.py\", line 7, in f\n    g()\n"
            "module.CustomError: again\nThe above exception was the direct cause");
}

TEST(ClipboardClassifier, TextsThatAreNotTraces) {
  const std::string cases[] = {
      // Frames but no Error, Exception or Traceback.
      "Oops\n    at a (x:1)\n    at b (x:2)",
      // Only one frame line.
      "Error: x\n    at a (x:1)\nmore",
      // Two lines only.
      "Error:     at a (x:1)\n    at b (x:2)",
      // A Traceback line as the last line: the traceback part has one line.
      "Error\n  File \"a\", line 1\n  File \"b\", line 2\nTraceback (most recent call last):",
      // A traceback part without File lines.
      "Traceback (most recent call last):\n    at a (x:1)\n    at b (x:2)\nError",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto action = ClipboardClassifier::classify(text);
    EXPECT_TRUE(!action || action->get<Trace>() == nullptr);
  }
}

TEST(ClipboardClassifier, JSONWorthFormattingKeepsOrderAndNumberText) {
  const std::string forty = R"({"alpha": 1, "beta": 2, "gamma": "abcde"})";
  ASSERT_EQ(forty.size(), 41u);
  auto action = ClipboardClassifier::classify(forty);
  ASSERT_TRUE(action && action->get<JSON>());
  EXPECT_EQ(ClipboardClassifier::classify(forty.substr(0, 36) + "ab\"}"),
            std::nullopt);  // 40 characters
  action = ClipboardClassifier::classify(R"({"zeta": 1.50, "alpha": [1e3, true], "m": {}})");
  ASSERT_TRUE(action);
  const JSON* json = action->get<JSON>();
  ASSERT_NE(json, nullptr);
  EXPECT_FALSE(json->isArray);
  EXPECT_EQ(json->count, 3);
  EXPECT_EQ(json->droppedBytes, 0);
  EXPECT_EQ(json->formatted,
            "{\n  \"zeta\": 1.50,\n  \"alpha\": [\n    1e3,\n    true\n  ],\n  \"m\": {}\n}");

  action = ClipboardClassifier::classify("  [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]\n");
  ASSERT_TRUE(action && action->get<JSON>());
  EXPECT_TRUE(action->get<JSON>()->isArray);
  EXPECT_EQ(action->get<JSON>()->count, 14);

  const std::string notJSON[] = {
      R"({"alpha": 1, "beta": 2, "gamma": "abcdef",})",  // trailing comma
      R"("just a string that is long enough to count")",
      R"({"alpha": 1, "beta": 2, "gamma": "abcdef"} x)",
  };
  for (const std::string& text : notJSON)
    EXPECT_EQ(ClipboardClassifier::classify(text), std::nullopt);
}

TEST(ClipboardClassifier, LongJSONIsCutAtTheByteLimit) {
  std::string text = "[";
  for (int i = 0; i < 2000; ++i) text += std::string(i ? "," : "") + "\"\u00e9\u00e9\u00e9\"";
  text += "]";
  auto action = ClipboardClassifier::classify(text);
  ASSERT_TRUE(action && action->get<JSON>());
  const JSON& json = *action->get<JSON>();
  EXPECT_EQ(json.count, 2000);
  // "[" and a line feed, then per element two spaces, eight quoted bytes, a comma and a line feed
  // (no comma after the last), then "]".
  const std::int64_t full = 2 + 2000 * 12 - 1 + 1;
  EXPECT_EQ(static_cast<std::int64_t>(json.formatted.size()) + json.droppedBytes, full);
  EXPECT_GE(json.formatted.size(), ClipboardClassifier::jsonLimit);
  EXPECT_LE(json.formatted.size(), ClipboardClassifier::jsonLimit + 2);
  EXPECT_EQ(json.formatted.substr(0, 13), "[\n  \"\u00e9\u00e9\u00e9\",");
  // The cut fell inside an "é", whose first byte became U+FFFD.
  EXPECT_EQ(json.formatted.substr(json.formatted.size() - 5), "\u00e9\ufffd");
}

TEST(ClipboardClassifier, ColoursInEveryFormAndOutOfRangeValues) {
  struct Case {
    std::string text;
    std::optional<Color> expected;
  };
  const Case cases[] = {
      {"#fff", Color{"#fff", 1, 1, 1, 1}},
      {"  #FF000080\t", Color{"#FF000080", 1, 0, 0, 128 / 255.0}},
      {"#0f08", Color{"#0f08", 0, 1, 0, 136 / 255.0}},
      {"#336699", Color{"#336699", 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}},
      {"#12345", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(100%, 50%, 0%)", Color{"rgb(100%, 50%, 0%)", 1, 0.5, 0, 1}},
      {"RGB(255 0 51)", Color{"RGB(255 0 51)", 1, 0, 0.2, 1}},
      {"rgba(0 0 0 / 50%)", Color{"rgba(0 0 0 / 50%)", 0, 0, 0, 0.5}},
      {"rgba(300, -5, 128, 2)", Color{"rgba(300, -5, 128, 2)", 1, 0, 128 / 255.0, 1}},
      {"rgb(.5, 0.5, 1.)", std::nullopt},
      {"hsl(120, 100%, 50%)", Color{"hsl(120, 100%, 50%)", 0, 1, 0, 1}},
      {"hsla(-240deg 100 50 / .25)", Color{"hsla(-240deg 100 50 / .25)", 0, 1, 0, 0.25}},
      {"hsl(480, 100%, 50%)", Color{"hsl(480, 100%, 50%)", 0, 1, 0, 1}},
      {"hsl(0, 0%, 30%)", Color{"hsl(0, 0%, 30%)", 0.3, 0.3, 0.3, 1}},
      {"hsl(0, 100%, 75%)", Color{"hsl(0, 100%, 75%)", 1, 0.5, 0.5, 1}},
      {"hsl(240, 200%, -10%)", Color{"hsl(240, 200%, -10%)", 0, 0, 0, 1}},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, 3) x", std::nullopt},
      {"#fff\nmore text", std::nullopt},
      {"rgb(\u0661, 2, 3)", std::nullopt},  // digits of other scripts do not read as numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto action = ClipboardClassifier::classify(c.text);
    if (!c.expected) {
      EXPECT_EQ(action, std::nullopt);
      continue;
    }
    ASSERT_TRUE(action && action->get<Color>());
    const Color& got = *action->get<Color>();
    EXPECT_EQ(got.original, c.expected->original);
    EXPECT_NEAR(got.red, c.expected->red, 1e-9);
    EXPECT_NEAR(got.green, c.expected->green, 1e-9);
    EXPECT_NEAR(got.blue, c.expected->blue, 1e-9);
    EXPECT_NEAR(got.alpha, c.expected->alpha, 1e-9);
  }
}

TEST(ClipboardClassifier, SecretsWinOverTracesAndJSON) {
  const std::string jsonWithKey = R"({"name": "deploy", "api_key": ")" + run(20) + R"("})";
  EXPECT_TRUE(isSecret(jsonWithKey));
  const std::string traceWithToken =
      "Error: auth failed for ghp_" + run(30) + "\n    at a (x:1)\n    at b (x:2)";
  EXPECT_TRUE(isSecret(traceWithToken));
}

TEST(ClipboardClassifier, BadInputGivesNothingAndNeverCrashes) {
  EXPECT_EQ(ClipboardClassifier::classify(""), std::nullopt);
  EXPECT_EQ(ClipboardClassifier::classify(" \n\t\r\n \u3000"), std::nullopt);
  EXPECT_EQ(ClipboardClassifier::classify("just a sentence someone copied"), std::nullopt);
  // Over the byte limit nothing is looked at, not even a secret.
  std::string huge = "sk-" + run(40) + std::string(ClipboardClassifier::maxBytes, ' ');
  EXPECT_EQ(ClipboardClassifier::classify(huge), std::nullopt);
  huge.resize(ClipboardClassifier::maxBytes);
  EXPECT_TRUE(isSecret(huge));
  // Invalid UTF-8 is repaired, then classified as usual.
  EXPECT_EQ(ClipboardClassifier::classify("caf\xe9 \xff\xfe"), std::nullopt);
  EXPECT_TRUE(isSecret("\xff token=" + run(12)));
  auto action =
      ClipboardClassifier::classify("{\"k\": \"\xff\", \"padding\": \"0123456789abcdef\"}");
  ASSERT_TRUE(action && action->get<JSON>());
  EXPECT_NE(action->get<JSON>()->formatted.find("\xef\xbf\xbd"), std::string::npos);
  // Nesting deeper than the JSON reader allows is simply not JSON.
  EXPECT_EQ(ClipboardClassifier::classify(std::string(2000, '[') + std::string(2000, ']')),
            std::nullopt);
}

TEST(ClipboardClassifier, PathologicalTextFinishesAndClassifiesNothing) {
  // Long runs that make backtracking patterns try every start position.
  std::string dashes;
  for (int i = 0; i < 200'000; ++i) dashes += "a-";
  dashes += "password";
  EXPECT_EQ(ClipboardClassifier::classify(dashes), std::nullopt);
  std::string frames = "Exception\n";
  for (int i = 0; i < 20'000; ++i) frames += "  File \"" + std::string(40, 'x') + "\n";
  EXPECT_EQ(ClipboardClassifier::classify(frames), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
