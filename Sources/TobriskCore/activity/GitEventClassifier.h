#pragma once

#include <optional>
#include <string>

namespace tobrisk {

// One repository's state at one moment, each field from one git query; absent when git printed
// nothing or failed.
struct GitSnapshot {
  std::optional<std::string> branch = std::nullopt;        // git rev-parse --abbrev-ref HEAD
  std::optional<std::string> head = std::nullopt;          // git rev-parse -q --verify HEAD
  std::optional<std::string> subject = std::nullopt;       // git log -1 --format=%s HEAD
  std::optional<std::string> headMessage = std::nullopt;   // git reflog -1 --format=%gs HEAD
  std::optional<std::string> upstream = std::nullopt;      // git rev-parse -q --verify @{upstream}
  std::optional<std::string> upstreamName = std::nullopt;  // git rev-parse --abbrev-ref @{upstream}
  std::optional<std::string> upstreamMessage =
      std::nullopt;                                 // git reflog -1 --format=%gs @{upstream}
  std::optional<std::string> stash = std::nullopt;  // git rev-parse -q --verify refs/stash

  bool operator==(const GitSnapshot&) const = default;
};

// A recognised git operation: what happened ("Committed", "Pushed", ...) and the branch, subject
// or ref names that go with it.
struct GitEvent {
  std::string op;
  std::string detail;

  bool operator==(const GitEvent&) const = default;
};

namespace GitEventClassifier {

// The operation that took the repository from `old` to `now`, or nothing. A branch change hides a
// HEAD change, and a HEAD change hides upstream and stash changes, so a pull is reported once.
std::optional<GitEvent> classify(const GitSnapshot& old, const GitSnapshot& now);

}  // namespace GitEventClassifier

}  // namespace tobrisk
