#include <gtest/gtest.h>

#include "activity/DeploymentClassifier.h"
#include "TestSupport.h"

namespace tobrisk {
namespace {

using State = DeploymentState;

const GitHubDeployment deployment{1, "production", "abc", "2025-06-01T10:00:00Z"};

TEST(DeploymentClassifier, StatusStatesExactly) {
  struct Case {
    std::string state;
    std::optional<State> expected;
  };
  const Case cases[] = {
      {"queued", State::deploying},
      {"pending", State::deploying},
      {"in_progress", State::deploying},
      {"success", State::succeeded},
      {"failure", State::failed},
      {"error", State::failed},
      {"inactive", std::nullopt},
      {"SUCCESS", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    auto event = DeploymentClassifier::classify(deployment, {.state = c.state});
    EXPECT_EQ(event ? std::optional<State>(event->state) : std::nullopt, c.expected);
  }
  EXPECT_EQ(rawValue(State::succeeded), "succeeded");
}

TEST(DeploymentClassifier, EnvironmentFromStatusThenDeploymentThenDeploy) {
  auto environment = [](std::optional<std::string> ofDeployment,
                        std::optional<std::string> ofStatus) {
    GitHubDeployment d{1, std::move(ofDeployment), std::nullopt, ""};
    return DeploymentClassifier::classify(d, {.state = "success", .environment = ofStatus})
        ->environment;
  };
  EXPECT_EQ(environment("production", "Preview"), "Preview");
  EXPECT_EQ(environment("production", std::nullopt), "production");
  EXPECT_EQ(environment(std::nullopt, std::nullopt), "Deploy");
  EXPECT_EQ(environment("production", ""), "Deploy");
  EXPECT_EQ(environment("", std::nullopt), "Deploy");
}

TEST(DeploymentClassifier, AddressTheSiteOnSuccessElseTheLog) {
  struct Case {
    std::string name, state;
    std::optional<std::string> log, environment, target, expected;
  };
  const Case cases[] = {
      {"success prefers the site", "success", "L", "E", "T", "E"},
      {"failure prefers the log", "failure", "L", "E", "T", "L"},
      {"deploying prefers the log", "in_progress", std::nullopt, "E", "T", "T"},
      {"success with only a target", "success", std::nullopt, std::nullopt, "T", "T"},
      {"success falls back to the log", "success", "L", std::nullopt, std::nullopt, "L"},
      {"an empty first candidate gives none", "success", "L", "", "T", std::nullopt},
      {"none at all", "error", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitHubDeploymentStatus status{
        .state = c.state, .logURL = c.log, .environmentURL = c.environment, .targetURL = c.target};
    EXPECT_EQ(DeploymentClassifier::classify(deployment, status)->url, c.expected);
  }
}

TEST(DeploymentClassifier, RealStatusGivesTheSiteAndItsNote) {
  const auto statuses = GitHubDeploymentStatus::listFromJSON(
      test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/github-deployment-statuses.json"));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(DeploymentClassifier::classify(deployment, statuses[0]),
            (DeploymentEvent{State::succeeded, "Production", "Deployment has completed",
                             "https://shop-octo.vercel.app"}));
}

TEST(DeploymentClassifier, OneLineTakesTheFirstLineTrimmedAndCut) {
  const std::string e120(120, 'e');
  struct Case {
    std::optional<std::string> text, expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"Built\nDeployed", "Built"},
      {"\n\r\nBuilt\nDeployed", "Built"},
      {"  \t\nBuilt", std::nullopt},  // a blank first line: the next one is not tried
      {"\u00a0 Built \t\u2028next", "Built"},
      {"a\u0085b", "a"},
      {"\x0b\x0c"
       "Built\rnext",
       "Built"},
      {e120, e120},
      {e120 + "f", e120 + "\u2026"},
      {std::string(119, 'x') + "e\u0301yz", std::string(119, 'x') + "e\u0301\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(DeploymentClassifier::oneLine(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tobrisk
