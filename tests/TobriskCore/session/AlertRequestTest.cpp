#include <gtest/gtest.h>

#include "session/AlertRequest.h"

namespace tobrisk {
namespace {

TEST(AlertLevel, CaseNamesAndDefaultLifetimes) {
  ASSERT_EQ(AlertLevels::allCases.size(), 3u);
  EXPECT_EQ(rawValue(AlertLevels::allCases[0]), "info");
  EXPECT_EQ(rawValue(AlertLevels::allCases[1]), "action");
  EXPECT_EQ(rawValue(AlertLevels::allCases[2]), "fail");
  EXPECT_EQ(alertLevelFromRawValue("action"), AlertLevel::action);
  EXPECT_FALSE(alertLevelFromRawValue("Action"));
  EXPECT_FALSE(alertLevelFromRawValue(""));
}

TEST(AlertRequest, LifetimeIsTheTTLOrTheLevelsDefaultAndAbsentForZero) {
  struct Case {
    AlertLevel level;
    std::int64_t ttl;
    std::optional<std::int64_t> lifetime;
  };
  const Case cases[] = {
      {AlertLevel::info, 0, 4},   {AlertLevel::action, 0, 30}, {AlertLevel::fail, 0, std::nullopt},
      {AlertLevel::fail, 10, 10}, {AlertLevel::info, 1, 1},    {AlertLevel::info, -5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.level)) + " " + std::to_string(c.ttl));
    AlertRequest request{"T", "", c.level, std::nullopt, std::nullopt, c.ttl};
    EXPECT_EQ(request.lifetime(), c.lifetime);
  }
}

TEST(AlertRequest, EncodesFieldsInOrderAndLeavesOutAbsentOnes) {
  const AlertRequest bare{"Hi", "", AlertLevel::info, std::nullopt, std::nullopt, 0};
  EXPECT_EQ(encodeAlertRequest(bare), R"({"title":"Hi","body":"","level":"info","ttl":0})");

  const AlertRequest full{"Build \"done\"", "b", AlertLevel::fail, "/tmp/a", "ci:1", 60};
  const std::string json = encodeAlertRequest(full);
  EXPECT_EQ(
      json,
      R"({"title":"Build \"done\"","body":"b","level":"fail","open":"\/tmp\/a","id":"ci:1","ttl":60})");
  EXPECT_EQ(decodeAlertRequest(json), full);
}

TEST(AlertRequest, DecodingNeedsTheFourRequiredKeysOfTheirTypes) {
  struct Case {
    const char* json;
    bool decodes;
  };
  const Case cases[] = {
      {R"({"title":"T","body":"","level":"info","ttl":0})", true},
      {R"({"ttl":5,"level":"action","body":"b","title":"T","extra":[1]})", true},
      {R"({"title":"T","body":"","level":"info","ttl":0,"open":null,"id":null})", true},
      {R"({"title":"T","body":"","level":"info","ttl":3.0})", true},
      {R"({"body":"","level":"info","ttl":0})", false},
      {R"({"title":"T","level":"info","ttl":0})", false},
      {R"({"title":"T","body":"","ttl":0})", false},
      {R"({"title":"T","body":"","level":"info"})", false},
      {R"({"title":null,"body":"","level":"info","ttl":0})", false},
      {R"({"title":"T","body":"","level":"INFO","ttl":0})", false},
      {R"({"title":"T","body":"","level":"info","ttl":"0"})", false},
      {R"({"title":"T","body":"","level":"info","ttl":1.5})", false},
      {R"({"title":"T","body":"","level":"info","ttl":1e30})", false},
      {R"({"title":"T","body":"","level":"info","ttl":0,"open":5})", false},
      {R"({"title":"T","body":"","level":"info","ttl":0,"id":true})", false},
      {R"(["title"])", false},
      {R"({"title":"T",)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decodeAlertRequest(c.json).has_value(), c.decodes);
  }
}

TEST(AlertRequest, EqualityTreatsCanonicallyEquivalentTextsAsEqual) {
  const AlertRequest composed{"caf\u00E9", "", AlertLevel::info, std::nullopt, std::nullopt, 0};
  AlertRequest decomposed = composed;
  decomposed.title = "cafe\u0301";
  EXPECT_EQ(composed, decomposed);
  decomposed.open = "/tmp";
  EXPECT_FALSE(composed == decomposed);
}

}  // namespace
}  // namespace tobrisk
