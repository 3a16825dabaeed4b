#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "activity/ClaudeUsage.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

const fs::path data = fs::path(TOBRISK_TEST_DATA) / "usage";

// The credentials fixture's expiresAt, in seconds.
constexpr double expiry = 1748775600;

using Windows = std::vector<UsageWindow>;

TEST(ClaudeUsage, RecordKeepsTheRateLimitsUnchangedWithSortedKeys) {
  const std::optional<std::string> record =
      ClaudeUsage::record(test::readFile(data / "claude-statusline-input.json"), 1748772000.5);
  EXPECT_EQ(record,
            R"({"rate_limits":{"five_hour":{"resets_at":1748786400,"used_percentage":64.5},)"
            R"("seven_day":{"resets_at":1749200000,"used_percentage":18}},)"
            R"("updatedAt":1748772000.5})");
  // Nested values are copied, not interpreted.
  EXPECT_EQ(ClaudeUsage::record(R"({"rate_limits":{"z":[1.50,"a/b"],"a":null}})", 7),
            R"({"rate_limits":{"a":null,"z":[1.50,"a\/b"]},"updatedAt":7})");
}

TEST(ClaudeUsage, InputWithoutUsableRateLimitsMakesNoRecord) {
  const std::string cases[] = {
      "",
      "{}",
      "not json",
      R"({"model":{"id":"opus"}})",
      R"({"rate_limits":null})",
      R"({"rate_limits":[1,2]})",
      R"({"rate_limits":"5h 40%"})",
      R"([{"rate_limits":{}}])",
      R"({"rate_limits":{})",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ClaudeUsage::record(input, 1), std::nullopt);
  }
}

TEST(ClaudeUsage, SnapshotLivesInTheSupportFolder) {
  test::ScopedEnv home("TOBRISK_HOME", "/tmp/support");
  EXPECT_EQ(ClaudeUsage::snapshotFile(), fs::path("/tmp/support/usage/claude.json"));
}

TEST(ClaudeOAuthUsage, TokenIsTheAccessTokenUnlessItIsMissingOrAboutToExpire) {
  const std::string fixture = test::readFile(data / "claude-credentials.json");
  struct Case {
    const char* name;
    std::string credentials;
    double now;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"valid for an hour", fixture, expiry - 3600, "sk-ant-oat01-test-access"},
      {"31 seconds left", fixture, expiry - 31, "sk-ant-oat01-test-access"},
      {"exactly 30 seconds left", fixture, expiry - 30, std::nullopt},
      {"10 seconds left", fixture, expiry - 10, std::nullopt},
      {"expired", fixture, expiry + 1, std::nullopt},
      {"no expiry", R"({"claudeAiOauth":{"accessToken":"t-1"}})", expiry, "t-1"},
      {"expiry that is not a number", R"({"accessToken":"t-2","expiresAt":"soon"})", expiry, "t-2"},
      {"without the claudeAiOauth wrapper", R"({"accessToken":"t-3","expiresAt":9e12})", expiry,
       "t-3"},
      {"wrapper that is not an object", R"({"claudeAiOauth":"x","accessToken":"t-4"})", expiry,
       "t-4"},
      {"empty token, another member holds one",
       R"({"claudeAiOauth":{"accessToken":"","refreshToken":"r"},"accessToken":"t-5"})", expiry,
       std::nullopt},
      {"token that is not text", R"({"accessToken":42})", expiry, std::nullopt},
      {"no token", R"({"claudeAiOauth":{"refreshToken":"r"}})", expiry, std::nullopt},
      {"not JSON", "sk-ant-oat01-plain", expiry, std::nullopt},
      {"not an object", R"(["t"])", expiry, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClaudeOAuthUsage::token(c.credentials, c.now), c.token);
  }
}

TEST(ClaudeOAuthUsage, CurrentTokenReadsTheCredentialsFileInTheHomeFolder) {
  test::ScopedTempDir home;
  test::ScopedEnv homeVariable("HOME", home.path().string());
  EXPECT_EQ(ClaudeOAuthUsage::credentialsFile(), home.path() / ".claude" / ".credentials.json");
  EXPECT_EQ(ClaudeOAuthUsage::currentToken(expiry - 3600), std::nullopt);  // no file
  test::writeFile(ClaudeOAuthUsage::credentialsFile(),
                  test::readFile(data / "claude-credentials.json"), 0600);
  EXPECT_EQ(ClaudeOAuthUsage::currentToken(expiry - 3600), "sk-ant-oat01-test-access");
  EXPECT_EQ(ClaudeOAuthUsage::currentToken(expiry), std::nullopt);
}

TEST(ClaudeOAuthUsage, RequestGoesOverHttpsToTheFixedHostWithTheServicesHeaders) {
  const UsageRequest request = ClaudeOAuthUsage::request("tok");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://api.anthropic.com/api/oauth/usage");
  EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Authorization", "Bearer tok"},
                                 {"Accept", "application/json"},
                                 {"anthropic-beta", "oauth-2025-04-20"},
                                 {"User-Agent", "Tobrisk"}}));
  // The environment cannot move the request elsewhere.
  test::ScopedEnv proxy("TOBRISK_CLAUDE_USAGE_URL", "http://evil.example/");
  EXPECT_EQ(ClaudeOAuthUsage::request("tok").url, request.url);
}

TEST(ClaudeOAuthUsage, WindowsOfTheUsageAnswer) {
  EXPECT_EQ(ClaudeOAuthUsage::windows(test::readFile(data / "claude-usage-answer.json")),
            (Windows{{"claude.five_hour", Source::claude, 300, 37.5, 1748786400.412853},
                     {"claude.seven_day", Source::claude, 10080, 81, 1749114000}}));
  struct Case {
    const char* name;
    std::string answer;
    std::optional<Windows> windows;
  };
  const UsageWindow week{"claude.seven_day", Source::claude, 10080, 5, 1749114000};
  const std::string weekJSON =
      R"("seven_day":{"utilization":5,"resets_at":"2025-06-05T09:00:00Z"})";
  const Case cases[] = {
      {"only seven_day complete", R"({"five_hour":{"utilization":1},)" + weekJSON + "}",
       Windows{week}},
      {"resets_at as a number",
       R"({"five_hour":{"utilization":1,"resets_at":1748786400},)" + weekJSON + "}", Windows{week}},
      {"malformed date",
       R"({"five_hour":{"utilization":1,"resets_at":"2025-06-01 14:00"},)" + weekJSON + "}",
       Windows{week}},
      {"utilization as text",
       R"({"five_hour":{"utilization":"1","resets_at":"2025-06-01T14:00:00Z"},)" + weekJSON + "}",
       Windows{week}},
      {"member that is not an object", R"({"five_hour":null,)" + weekJSON + "}", Windows{week}},
      {"nothing usable", R"({"five_hour":{},"seven_day":{"resets_at":null}})", std::nullopt},
      {"an error answer", R"({"type":"error","error":{"type":"authentication_error"}})",
       std::nullopt},
      {"not JSON", "<html>502</html>", std::nullopt},
      {"empty body", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClaudeOAuthUsage::windows(c.answer), c.windows);
  }
}

}  // namespace
}  // namespace tobrisk
