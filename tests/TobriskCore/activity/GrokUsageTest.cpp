#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "activity/GrokUsage.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

const fs::path data = fs::path(TOBRISK_TEST_DATA) / "usage";

// 2025-06-01T12:00:00Z, the issuer entry's expiry in the fixture.
constexpr double noon = 1748779200;

TEST(GrokUsage, TokenPrefersUsableIssuerEntriesThenSignInEntries) {
  const std::string fixture = test::readFile(data / "grok-auth.json");
  struct Case {
    const char* name;
    std::string auth;
    double now;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"issuer entry valid", fixture, noon - 3600, "xai-issuer-token"},
      {"issuer entry 31 seconds from expiry", fixture, noon - 31, "xai-issuer-token"},
      {"issuer entry expiring in 10 seconds", fixture, noon - 10, "xai-sign-in-token"},
      {"issuer entry expired", fixture, noon + 1, "xai-sign-in-token"},
      {"two issuer entries: the first key in order wins",
       R"({"https://auth.x.ai::b":{"key":"second"},"https://auth.x.ai::a":{"key":"first"}})", noon,
       "first"},
      {"an unreadable expiry does not disqualify",
       R"({"https://auth.x.ai::a":{"key":"k","expires_at":"tomorrow"}})", noon, "k"},
      {"expiry that is not text is no expiry",
       R"({"https://auth.x.ai::a":{"key":"k","expires_at":1}})", noon, "k"},
      {"issuer without the separator is no issuer entry",
       R"({"https://auth.x.ai":{"key":"a"},"x/sign-in":{"key":"b"}})", noon, "b"},
      {"another issuer's entry", R"({"https://auth.example.com::c":{"key":"a"}})", noon,
       std::nullopt},
      {"empty key", R"({"https://auth.x.ai::a":{"key":""},"z/sign-in":{"key":"s"}})", noon, "s"},
      {"entry that is not an object", R"({"https://auth.x.ai::a":"k"})", noon, std::nullopt},
      {"nothing usable", R"({"https://x/sign-in":{"key":"t","expires_at":"2025-06-01T00:00:00Z"}})",
       noon, std::nullopt},
      {"not JSON", "xai-token", noon, std::nullopt},
      {"not an object", R"([{"key":"t"}])", noon, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GrokUsage::token(c.auth, c.now), c.token);
  }
}

TEST(GrokUsage, CurrentTokenReadsTheAuthFileInTheHomeFolder) {
  test::ScopedTempDir home;
  test::ScopedEnv homeVariable("HOME", home.path().string());
  EXPECT_EQ(GrokUsage::authFile(), home.path() / ".grok" / "auth.json");
  EXPECT_EQ(GrokUsage::currentToken(noon), std::nullopt);
  test::writeFile(GrokUsage::authFile(), test::readFile(data / "grok-auth.json"), 0600);
  EXPECT_EQ(GrokUsage::currentToken(noon - 3600), "xai-issuer-token");
  // A file far larger than any sign-in is not read at all.
  test::writeFile(GrokUsage::authFile(), std::string(UsageCredentials::maxFileBytes + 1, ' '));
  EXPECT_EQ(GrokUsage::currentToken(noon), std::nullopt);
}

TEST(GrokUsage, RequestGoesOverHttpsToTheFixedHostWithTheServicesHeaders) {
  const UsageRequest request = GrokUsage::request("tok");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://api.x.ai/v1/billing?format=credits");
  EXPECT_EQ(request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer tok"},
                                                              {"x-xai-token-auth", "xai-grok-cli"},
                                                              {"Accept", "application/json"},
                                                              {"User-Agent", "Tobrisk"}}));
}

TEST(GrokUsage, WindowOfTheBillingAnswer) {
  // 2025-06-01 and 2025-07-01, midnight UTC.
  constexpr double june = 1748736000;
  constexpr double july = 1751328000;
  EXPECT_EQ(GrokUsage::window(test::readFile(data / "grok-billing.json")),
            (UsageWindow{"grok.credits", Source::grok, 43200, 62.25, july}));
  EXPECT_EQ(GrokUsage::window(test::readFile(data / "grok-billing.json"))->kind(),
            UsageWindow::Kind::of(UsageWindow::Kind::Case::month));

  struct Case {
    const char* name;
    std::string config;
    std::optional<UsageWindow> window;
  };
  auto credits = [](std::int64_t minutes, double resets) {
    return UsageWindow{"grok.credits", Source::grok, minutes, 10, resets};
  };
  const Case cases[] = {
      {"no currentPeriod: the billing period",
       R"("billingPeriodStart":"2025-06-01T00:00:00Z","billingPeriodEnd":"2025-07-01T00:00:00Z")",
       credits(43200, july)},
      {"currentPeriod that is not an object",
       R"("currentPeriod":[],"billingPeriodEnd":"2025-07-01T00:00:00Z")", credits(0, july)},
      {"currentPeriod without a start takes billingPeriodStart",
       R"("currentPeriod":{"end":"2025-06-01T00:01:30Z"},"billingPeriodStart":"2025-06-01T00:00:00Z")",
       credits(2, june + 90)},  // 1.5 minutes round away from zero
      {"no start", R"("currentPeriod":{"end":"2025-07-01T00:00:00Z"})", credits(0, july)},
      {"a start that does not parse",
       R"("currentPeriod":{"start":"June","end":"2025-07-01T00:00:00Z"})", credits(0, july)},
      {"end before start",
       R"("currentPeriod":{"start":"2025-07-01T00:00:00Z","end":"2025-06-01T00:00:00Z"})",
       credits(0, june)},
      {"fractional dates",
       R"("currentPeriod":{"start":"2025-06-01T00:00:00.500Z","end":"2025-06-01T00:00:29.999Z"})",
       credits(0, june + 29.999)},
      {"no end", R"("currentPeriod":{"start":"2025-06-01T00:00:00Z"})", std::nullopt},
      {"an end that does not parse", R"("billingPeriodEnd":"2025-07-01")", std::nullopt},
      {"an end that is a number", R"("billingPeriodEnd":1751328000)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GrokUsage::window(R"({"config":{"creditUsagePercent":10,)" + c.config + "}}"),
              c.window);
  }

  const std::string end = R"("billingPeriodEnd":"2025-07-01T00:00:00Z")";
  const std::string malformed[] = {
      R"({"config":{)" + end + "}}",
      R"({"config":{"creditUsagePercent":"10",)" + end + "}}",
      R"({"config":{"creditUsagePercent":null,)" + end + "}}",
      R"({"config":"monthly","creditUsagePercent":10,)" + end + "}",
      R"({"creditUsagePercent":10,)" + end + "}",
      "not json",
  };
  for (const std::string& answer : malformed) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(GrokUsage::window(answer), std::nullopt);
  }
}

}  // namespace
}  // namespace tobrisk
