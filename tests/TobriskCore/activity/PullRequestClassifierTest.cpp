#include <gtest/gtest.h>

#include "activity/PullRequestClassifier.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

using Kind = PullRequestEventKind;

GitHubNotification notification(
    std::string reason, std::string type,
    std::optional<std::string> url = "https://api.github.com/repos/o/r/pulls/42") {
  return {"1", std::move(reason), "2025-06-01T10:00:00Z", {"Title", std::move(type), url}, {"o/r"}};
}

TEST(PullRequestClassifier, ReasonFirstThenTypeThenInfo) {
  const PullRequestInfo open{"OPEN", std::nullopt};
  const PullRequestInfo merged{"MERGED", std::nullopt};
  const PullRequestInfo closedApproved{"CLOSED", "APPROVED"};
  const PullRequestInfo changes{"OPEN", "CHANGES_REQUESTED"};
  const PullRequestInfo approved{"OPEN", "APPROVED"};
  const PullRequestInfo lowerMerged{"merged", std::nullopt};
  struct Case {
    std::string reason, type;
    std::optional<PullRequestInfo> info;
    std::optional<Kind> expected;
    bool needsInfo;
  };
  const Case cases[] = {
      {"review_requested", "PullRequest", std::nullopt, Kind::reviewRequested, false},
      {"review_requested", "Issue", std::nullopt, std::nullopt, false},
      {"mention", "Issue", std::nullopt, Kind::mentioned, false},
      {"team_mention", "PullRequest", merged, Kind::mentioned, false},
      {"mention", "Commit", std::nullopt, std::nullopt, false},
      {"assign", "Issue", std::nullopt, Kind::assigned, false},
      {"assign", "Release", std::nullopt, std::nullopt, false},
      {"comment", "Issue", open, std::nullopt, false},
      {"comment", "PullRequest", std::nullopt, std::nullopt, true},
      {"comment", "PullRequest", merged, Kind::merged, true},
      {"comment", "PullRequest", open, Kind::activity, true},
      {"author", "PullRequest", closedApproved, Kind::closed, true},
      {"author", "PullRequest", changes, Kind::changesRequested, true},
      {"author", "PullRequest", approved, Kind::approved, true},
      {"author", "PullRequest", open, Kind::activity, true},
      {"author", "PullRequest", lowerMerged, Kind::activity, true},
      {"state_change", "PullRequest", merged, Kind::merged, true},
      {"state_change", "PullRequest", approved, std::nullopt, true},
      {"Review_requested", "PullRequest", open, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + " " + c.type);
    const GitHubNotification n = notification(c.reason, c.type);
    EXPECT_EQ(PullRequestClassifier::needsInfo(n), c.needsInfo);
    auto event = PullRequestClassifier::classify(n, c.info);
    EXPECT_EQ(event ? std::optional<Kind>(event->kind) : std::nullopt, c.expected);
  }
}

TEST(PullRequestClassifier, EventsCarryTitleRepoNumberAndAddress) {
  EXPECT_EQ(PullRequestClassifier::classify(notification("review_requested", "PullRequest"),
                                            std::nullopt),
            (PullRequestEvent{Kind::reviewRequested, "Title", "o/r", 42,
                              "https://github.com/o/r/pull/42"}));
  EXPECT_EQ(PullRequestClassifier::classify(
                notification("review_requested", "PullRequest", std::nullopt), std::nullopt),
            (PullRequestEvent{Kind::reviewRequested, "Title", "o/r", std::nullopt, std::nullopt}));
  EXPECT_EQ(PullRequestClassifier::classify(
                notification("mention", "Issue", "https://api.github.com/repos/o/r/issues/7"),
                std::nullopt, "https://git.example.com/"),
            (PullRequestEvent{Kind::mentioned, "Title", "o/r", 7,
                              "https://git.example.com/o/r/issues/7"}));
}

TEST(PullRequestClassifier, NeedsYouForTheFirstFourKinds) {
  EXPECT_TRUE(needsYou(Kind::reviewRequested));
  EXPECT_TRUE(needsYou(Kind::changesRequested));
  EXPECT_TRUE(needsYou(Kind::mentioned));
  EXPECT_TRUE(needsYou(Kind::assigned));
  for (Kind kind : {Kind::approved, Kind::merged, Kind::closed, Kind::activity})
    EXPECT_FALSE(needsYou(kind)) << rawValue(kind);
}

TEST(PullRequestClassifier, NotificationsFromTheServiceEndToEnd) {
  const auto notifications = GitHubNotification::listFromJSON(
      test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/github-notifications.json"));
  ASSERT_EQ(notifications.size(), 3u);
  EXPECT_EQ(PullRequestClassifier::classify(notifications[0], std::nullopt)->kind,
            Kind::reviewRequested);
  EXPECT_EQ(PullRequestClassifier::classify(notifications[1], std::nullopt),
            (PullRequestEvent{Kind::mentioned, "Crash on start", "octo/shop", 7,
                              "https://github.com/octo/shop/issues/7"}));
  EXPECT_EQ(PullRequestClassifier::classify(notifications[2], std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
