#include "activity/GitEventClassifier.h"

#include <array>
#include <string_view>

namespace tobrisk::GitEventClassifier {

namespace {

bool changed(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && *a != *b;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What a HEAD reflog message says happened; the first prefix that fits wins.
std::optional<GitEvent> headEvent(const GitSnapshot& now) {
  enum class Detail { branch, subject };
  struct Rule {
    std::string_view prefix, op;
    Detail detail;
  };
  static constexpr std::array<Rule, 10> rules = {{
      {"commit (amend)", "Amended", Detail::subject},
      {"commit (merge)", "Merged", Detail::branch},
      {"merge", "Merged", Detail::branch},
      {"commit", "Committed", Detail::subject},
      {"pull", "Pulled", Detail::branch},
      {"rebase", "Rebased", Detail::branch},
      {"reset", "Reset", Detail::subject},
      {"cherry-pick", "Cherry-picked", Detail::subject},
      {"revert", "Reverted", Detail::subject},
      {"checkout", "Switched branch", Detail::subject},
  }};
  const std::string branch = now.branch.value_or("");
  const std::string subject = now.subject.value_or(branch);
  const std::string message = now.headMessage.value_or("");
  for (const Rule& rule : rules) {
    if (startsWith(message, rule.prefix))
      return GitEvent{std::string(rule.op), rule.detail == Detail::branch ? branch : subject};
  }
  return GitEvent{"Updated", subject};
}

}  // namespace

std::optional<GitEvent> classify(const GitSnapshot& old, const GitSnapshot& now) {
  const std::string branch = now.branch.value_or("");
  if (changed(old.branch, now.branch)) {
    return GitEvent{"Switched branch", *old.branch + " \u2192 " + *now.branch};
  }
  if (changed(old.head, now.head)) return headEvent(now);

  if (now.upstream && old.upstream != now.upstream) {
    const std::string message = now.upstreamMessage.value_or("");
    if (message.find("update by push") != std::string::npos) {
      return GitEvent{"Pushed",
                      now.upstreamName ? branch + " \u2192 " + *now.upstreamName : branch};
    }
    // The first snapshot after an upstream is set has nothing to compare a fetch with.
    if (old.upstream && startsWith(message, "fetch")) {
      return GitEvent{"Fetched", now.upstreamName.value_or(branch)};
    }
  }

  if (now.stash && !old.stash) return GitEvent{"Stashed", branch};
  if (old.stash && old.stash != now.stash) return GitEvent{"Stash updated", branch};
  return std::nullopt;
}

}  // namespace tobrisk::GitEventClassifier
