#include "activity/GitWorkInProgress.h"

#include <array>
#include <system_error>
#include <utility>

namespace tobrisk {

std::string_view GitWorkInProgress::rawValue() const {
  switch (value_) {
    case merge:
      return "merge";
    case rebase:
      return "rebase";
    case cherryPick:
      return "cherry-pick";
    case revert:
      return "revert";
  }
  return "merge";
}

std::optional<GitWorkInProgress> GitWorkInProgress::fromRawValue(std::string_view text) {
  for (Value value : {merge, rebase, cherryPick, revert}) {
    if (GitWorkInProgress(value).rawValue() == text) return GitWorkInProgress(value);
  }
  return std::nullopt;
}

std::optional<GitWorkInProgress> GitWorkInProgress::detect(
    const std::filesystem::path& gitDirectory) {
  static constexpr std::array<std::pair<std::string_view, Value>, 5> markers = {{
      {"rebase-merge", rebase},
      {"rebase-apply", rebase},
      {"MERGE_HEAD", merge},
      {"CHERRY_PICK_HEAD", cherryPick},
      {"REVERT_HEAD", revert},
  }};
  for (const auto& [name, value] : markers) {
    std::error_code ignored;
    if (std::filesystem::exists(gitDirectory / name, ignored)) return GitWorkInProgress(value);
  }
  return std::nullopt;
}

}  // namespace tobrisk
