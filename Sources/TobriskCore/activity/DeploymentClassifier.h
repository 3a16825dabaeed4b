#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "activity/GitHubRecords.h"

namespace tobrisk {

enum class DeploymentState { deploying, succeeded, failed };

// "deploying", "succeeded", "failed".
std::string_view rawValue(DeploymentState state);

// A deployment as the island shows it.
struct DeploymentEvent {
  DeploymentState state = DeploymentState::deploying;
  std::string environment;          // never empty: "Deploy" when GitHub names none
  std::optional<std::string> note;  // the first line of the status's description
  std::optional<std::string> url;   // the site when it succeeded, else the log

  bool operator==(const DeploymentEvent&) const = default;
};

namespace DeploymentClassifier {

// The event for a deployment and its newest status; nothing for a status state it does not know
// (states are compared exactly).
std::optional<DeploymentEvent> classify(const GitHubDeployment& deployment,
                                        const GitHubDeploymentStatus& status);

// The first non-empty line, trimmed of spaces and tabs and cut to 120 characters plus "…";
// nothing when there is no text or that line is blank.
std::optional<std::string> oneLine(const std::optional<std::string>& text);

}  // namespace DeploymentClassifier

}  // namespace tobrisk
