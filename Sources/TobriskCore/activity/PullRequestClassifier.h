#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "activity/GitHubRecords.h"

namespace tobrisk {

enum class PullRequestEventKind {
  reviewRequested,
  changesRequested,
  mentioned,
  assigned,
  approved,
  merged,
  closed,
  activity,
};

// The case name ("reviewRequested", ...).
std::string_view rawValue(PullRequestEventKind kind);
// The first four kinds wait on the user.
bool needsYou(PullRequestEventKind kind);

// A pull-request or issue notification as the island shows it.
struct PullRequestEvent {
  PullRequestEventKind kind = PullRequestEventKind::activity;
  std::string title;
  std::string repo;                    // owner/name
  std::optional<std::int64_t> number;  // absent without a usable subject address
  std::optional<std::string> url;      // the web address to open

  bool operator==(const PullRequestEvent&) const = default;
};

namespace PullRequestClassifier {

// Whether classify needs the pull request's state and review decision for this notification.
bool needsInfo(const GitHubNotification& notification);

// The event a notification stands for, or nothing. Reasons, types and states are compared exactly.
std::optional<PullRequestEvent> classify(const GitHubNotification& notification,
                                         const std::optional<PullRequestInfo>& info,
                                         std::string_view webRoot = gitHubWebRoot);

}  // namespace PullRequestClassifier

}  // namespace tobrisk
