#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tobrisk {

// A git operation that stopped half-way (a conflict, a paused rebase), stored by its text value.
// A value type that converts to and from its enumeration, so `detect` can live beside the cases.
class GitWorkInProgress {
 public:
  enum Value { merge, rebase, cherryPick, revert };

  // Implicit both ways, so that a case reads and compares like an enumeration case.
  constexpr GitWorkInProgress(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // "merge", "rebase", "cherry-pick", "revert".
  std::string_view rawValue() const;
  // Exact match of a text value; nothing for any other text.
  static std::optional<GitWorkInProgress> fromRawValue(std::string_view text);

  // The operation under way in a repository's git folder, by the first marker entry that exists
  // (file or folder alike): rebase-merge, rebase-apply, MERGE_HEAD, CHERRY_PICK_HEAD, REVERT_HEAD.
  static std::optional<GitWorkInProgress> detect(const std::filesystem::path& gitDirectory);

 private:
  Value value_;
};

}  // namespace tobrisk

template <>
struct std::hash<tobrisk::GitWorkInProgress> {
  std::size_t operator()(tobrisk::GitWorkInProgress operation) const noexcept {
    return std::hash<int>()(
        static_cast<int>(operation.operator tobrisk::GitWorkInProgress::Value()));
  }
};
