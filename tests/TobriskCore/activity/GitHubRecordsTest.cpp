#include <gtest/gtest.h>

#include "activity/GitHubRecords.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

std::string fixture(const std::string& name) {
  return test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/" + name);
}

TEST(GitHubRecords, InternetDatesWithoutFractionalSeconds) {
  struct Case {
    std::string text;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"2025-06-01T10:00:00Z", 1748772000},  {"2025-06-01T12:00:00+02:00", 1748772000},
      {"1970-01-01T00:00:00Z", 0},           {"2025-06-01T10:00:00.123Z", std::nullopt},
      {"2025-06-01T10:00:00", std::nullopt}, {"2025-02-30T10:00:00Z", std::nullopt},
      {"2025-06-01", std::nullopt},          {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GitHubRecords::internetDateTime(c.text), c.seconds);
  }
}

TEST(GitHubRecords, DeploymentsSkipElementsWithoutTheirRequiredMembers) {
  const std::vector<GitHubDeployment> expected = {
      {1855204381, "production", "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678",
       "2025-06-01T10:00:00Z"},
      // null and a number where text belongs both give no value.
      {17, std::nullopt, std::nullopt, "2025-06-01T09:00:00.123Z"},
  };
  const std::vector<GitHubDeployment> deployments =
      GitHubDeployment::listFromJSON(fixture("github-deployments.json"));
  EXPECT_EQ(deployments, expected);
  ASSERT_EQ(deployments.size(), 2u);
  EXPECT_EQ(deployments[0].created(), 1748772000);
  EXPECT_EQ(deployments[1].created(), std::nullopt);
}

TEST(GitHubRecords, DeploymentStatusesKeepEveryAddress) {
  const std::vector<GitHubDeploymentStatus> expected = {{
      "success",
      "Production",
      "Deployment has completed",
      "https://vercel.com/octo/shop/9xQ2",
      "https://shop-octo.vercel.app",
      "https://vercel.com/octo/shop/9xQ2",
      "2025-06-01T10:02:10Z",
  }};
  EXPECT_EQ(GitHubDeploymentStatus::listFromJSON(fixture("github-deployment-statuses.json")),
            expected);
}

TEST(GitHubRecords, NotificationsNeedEveryMemberButTheSubjectAddress) {
  const std::vector<GitHubNotification> notifications =
      GitHubNotification::listFromJSON(fixture("github-notifications.json"));
  ASSERT_EQ(notifications.size(), 3u);
  EXPECT_EQ(notifications[0],
            (GitHubNotification{
                "12100000001",
                "review_requested",
                "2025-06-01T10:00:00Z",
                {"Add dark mode", "PullRequest", "https://api.github.com/repos/octo/shop/pulls/42"},
                {"octo/shop"}}));
  EXPECT_EQ(notifications[0].updated(), 1748772000);
  EXPECT_EQ(notifications[1].subject.type, "Issue");
  EXPECT_EQ(notifications[2].subject.url, std::nullopt);
  EXPECT_EQ(notifications[2].htmlURL(), std::nullopt);
  EXPECT_EQ(notifications[2].number(), std::nullopt);
}

TEST(GitHubRecords, SubjectAddressesBecomeWebAddressesAndNumbers) {
  struct Case {
    std::optional<std::string> api;
    std::optional<std::string> web;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {"https://api.github.com/repos/o/r/pulls/42", "https://github.com/o/r/pull/42", 42},
      {"https://api.github.com/repos/o/r/issues/7", "https://github.com/o/r/issues/7", 7},
      {"https://api.github.com/repos/o/r/commits/abc", "https://github.com/o/r/commits/abc",
       std::nullopt},
      {"https://api.github.com/repos/o/r/pulls/42/comments", "https://github.com/o/r/pull/42", 42},
      {"https://api.github.com/repos/o/r/pulls", std::nullopt, std::nullopt},
      {"https://api.github.com/o/r/pulls/1", std::nullopt, std::nullopt},
      {"https://api.github.com/repos/o//r/pulls/1", "https://github.com/o/r/pull/1", 1},
      {"https://ghe.example/api/v3/repos/o/r/pulls/-3", "https://github.com/o/r/pull/-3", -3},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api.value_or("(none)"));
    GitHubNotification n{"1", "mention", "", {"t", "PullRequest", c.api}, {"o/r"}};
    EXPECT_EQ(n.htmlURL(), c.web);
    EXPECT_EQ(n.number(), c.number);
  }
  GitHubNotification n{"1", "mention", "", {"t", "PullRequest", cases[0].api}, {"o/r"}};
  EXPECT_EQ(n.htmlURL("https://git.example.com/"), "https://git.example.com/o/r/pull/42");
}

TEST(GitHubRecords, PullRequestInfoFromGhAndBadInput) {
  EXPECT_EQ(PullRequestInfo::parse(fixture("gh-pr-view.json")),
            (PullRequestInfo{"OPEN", "APPROVED"}));
  EXPECT_EQ(PullRequestInfo::parse(R"({"state":"MERGED","reviewDecision":null})"),
            (PullRequestInfo{"MERGED", std::nullopt}));
  const std::string bad[] = {"",
                             "{",
                             "[]",
                             R"({"reviewDecision":"APPROVED"})",
                             R"({"state":1})",
                             "{\"state\":\"OPEN\"} trailing",
                             "\xff"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PullRequestInfo::parse(text), std::nullopt);
  }
  // Unreadable lists are empty, never an error.
  for (const std::string& text :
       {std::string(""), std::string("{}"), std::string("[{\"id\": 1, \"created_at\": \"x\"}"),
        std::string("null"), std::string(100000, '[')}) {
    EXPECT_TRUE(GitHubDeployment::listFromJSON(text).empty());
    EXPECT_TRUE(GitHubNotification::listFromJSON(text).empty());
  }
}

}  // namespace
}  // namespace tobrisk
