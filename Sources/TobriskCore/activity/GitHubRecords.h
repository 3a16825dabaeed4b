#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OrderedJSON.h"

// Records read from the GitHub API (through `gh api`), with the service's snake_case keys. Decoding
// never throws: an element without its required members, or with one of the wrong type, is
// skipped; an optional member of the wrong type counts as absent.
namespace tobrisk {

// The web root of the code host: where the addresses shown to the user begin.
inline constexpr std::string_view gitHubWebRoot = "https://github.com/";

namespace GitHubRecords {

// An ISO 8601 internet date and time without fractional seconds ("2025-06-01T10:00:00Z"), as
// seconds since 1970; nothing for any other text, fractional seconds included.
std::optional<double> internetDateTime(std::string_view text);

}  // namespace GitHubRecords

// One element of "repos/{owner}/{name}/deployments".
struct GitHubDeployment {
  std::int64_t id = 0;                                    // "id", required
  std::optional<std::string> environment = std::nullopt;  // "environment"
  std::optional<std::string> sha = std::nullopt;          // "sha"
  std::string createdAt;                                  // "created_at", required

  std::optional<double> created() const { return GitHubRecords::internetDateTime(createdAt); }

  static std::optional<GitHubDeployment> fromJSON(const JSONValue& value);
  // A JSON array of deployments; nothing readable gives an empty list.
  static std::vector<GitHubDeployment> listFromJSON(std::string_view text);
  bool operator==(const GitHubDeployment&) const = default;
};

// One element of "repos/{owner}/{name}/deployments/{id}/statuses".
struct GitHubDeploymentStatus {
  std::string state;                                         // "state", required
  std::optional<std::string> environment = std::nullopt;     // "environment"
  std::optional<std::string> description = std::nullopt;     // "description"
  std::optional<std::string> logURL = std::nullopt;          // "log_url"
  std::optional<std::string> environmentURL = std::nullopt;  // "environment_url"
  std::optional<std::string> targetURL = std::nullopt;       // "target_url"
  std::optional<std::string> createdAt = std::nullopt;       // "created_at"

  static std::optional<GitHubDeploymentStatus> fromJSON(const JSONValue& value);
  static std::vector<GitHubDeploymentStatus> listFromJSON(std::string_view text);
  bool operator==(const GitHubDeploymentStatus&) const = default;
};

// One element of "notifications?participating=true".
struct GitHubNotification {
  struct Subject {
    std::string title;                              // "title", required
    std::string type;                               // "type", required: "PullRequest", "Issue", ...
    std::optional<std::string> url = std::nullopt;  // "url": the API address of the subject
    bool operator==(const Subject&) const = default;
  };
  struct Repository {
    std::string fullName;  // "full_name", required: owner/name
    bool operator==(const Repository&) const = default;
  };

  std::string id;         // "id", required
  std::string reason;     // "reason", required: "review_requested", "mention", "author", ...
  std::string updatedAt;  // "updated_at", required
  Subject subject;        // "subject", required
  Repository repository;  // "repository", required

  std::optional<double> updated() const { return GitHubRecords::internetDateTime(updatedAt); }
  // The subject's web address: webRoot, owner, name, "pull" (for "pulls") or the kind as it
  // stands, and the number; nothing without an API address of at least those four pieces.
  std::optional<std::string> htmlURL(std::string_view webRoot = gitHubWebRoot) const;
  // The last piece of htmlURL as a decimal integer.
  std::optional<std::int64_t> number() const;

  static std::optional<GitHubNotification> fromJSON(const JSONValue& value);
  static std::vector<GitHubNotification> listFromJSON(std::string_view text);
  bool operator==(const GitHubNotification&) const = default;
};

// What `gh pr view {url} --json state,reviewDecision` prints.
struct PullRequestInfo {
  std::string state;  // "state", required: "OPEN", "MERGED", "CLOSED"
  std::optional<std::string> reviewDecision = std::nullopt;  // "reviewDecision"

  static std::optional<PullRequestInfo> fromJSON(const JSONValue& value);
  static std::optional<PullRequestInfo> parse(std::string_view text);
  bool operator==(const PullRequestInfo&) const = default;
};

}  // namespace tobrisk
