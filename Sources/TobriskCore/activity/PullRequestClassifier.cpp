#include "activity/PullRequestClassifier.h"

namespace tobrisk {

std::string_view rawValue(PullRequestEventKind kind) {
  switch (kind) {
    case PullRequestEventKind::reviewRequested:
      return "reviewRequested";
    case PullRequestEventKind::changesRequested:
      return "changesRequested";
    case PullRequestEventKind::mentioned:
      return "mentioned";
    case PullRequestEventKind::assigned:
      return "assigned";
    case PullRequestEventKind::approved:
      return "approved";
    case PullRequestEventKind::merged:
      return "merged";
    case PullRequestEventKind::closed:
      return "closed";
    case PullRequestEventKind::activity:
      return "activity";
  }
  return "activity";
}

bool needsYou(PullRequestEventKind kind) {
  return kind == PullRequestEventKind::reviewRequested ||
         kind == PullRequestEventKind::changesRequested ||
         kind == PullRequestEventKind::mentioned || kind == PullRequestEventKind::assigned;
}

namespace {

std::optional<PullRequestEventKind> kindOf(const GitHubNotification& notification,
                                           const std::optional<PullRequestInfo>& info) {
  using Kind = PullRequestEventKind;
  const std::string& reason = notification.reason;
  const std::string& type = notification.subject.type;
  const bool pullRequest = type == "PullRequest";
  const bool pullRequestOrIssue = pullRequest || type == "Issue";
  if (reason == "review_requested") {
    if (pullRequest) return Kind::reviewRequested;
    return std::nullopt;
  }
  if (reason == "mention" || reason == "team_mention") {
    if (pullRequestOrIssue) return Kind::mentioned;
    return std::nullopt;
  }
  if (reason == "assign") {
    if (pullRequestOrIssue) return Kind::assigned;
    return std::nullopt;
  }
  if (!pullRequest || !info) return std::nullopt;
  // The pull request's state wins over its review decision.
  if (info->state == "MERGED") return Kind::merged;
  if (info->state == "CLOSED") return Kind::closed;
  if (reason == "author") {
    if (info->reviewDecision == "CHANGES_REQUESTED") return Kind::changesRequested;
    if (info->reviewDecision == "APPROVED") return Kind::approved;
    return Kind::activity;
  }
  if (reason == "comment") return Kind::activity;
  return std::nullopt;
}

}  // namespace

bool PullRequestClassifier::needsInfo(const GitHubNotification& notification) {
  const std::string& reason = notification.reason;
  return notification.subject.type == "PullRequest" && reason != "review_requested" &&
         reason != "mention" && reason != "team_mention" && reason != "assign";
}

std::optional<PullRequestEvent> PullRequestClassifier::classify(
    const GitHubNotification& notification, const std::optional<PullRequestInfo>& info,
    std::string_view webRoot) {
  const std::optional<PullRequestEventKind> kind = kindOf(notification, info);
  if (!kind) return std::nullopt;
  return PullRequestEvent{*kind, notification.subject.title, notification.repository.fullName,
                          notification.number(), notification.htmlURL(webRoot)};
}

}  // namespace tobrisk
