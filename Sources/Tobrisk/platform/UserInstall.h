#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tobrisk {

// The per-user install that scripts/install makes and updates replace: one folder per version under
// {root} (~/.local/lib/tobrisk), each holding bin/Tobrisk and libexec/tobrisk/, and {root}/current,
// a relative link to the version that runs; ~/.local/bin/Tobrisk goes through that link. Every
// change of `current` is a new link renamed over the old one, so at any moment it names one
// complete version. Plain file-system work, no threads of its own.
class UserInstall {
 public:
  // The steps of install(), in order; tests stop the process at each.
  enum class Step { checked, moved, swapped };

  // Limits on what an update may hold.
  static constexpr std::uint64_t maxEntries = 10'000;

  explicit UserInstall(std::filesystem::path root) : root_(std::move(root)) {}

  // ~/.local/lib/tobrisk of the user's home.
  static std::filesystem::path standardRoot();
  // The running program, /proc/self/exe resolved; empty when unknown.
  static std::filesystem::path runningProgram();
  // What a running copy is, from its executable's path.
  enum class Kind { userInstall, package, other };
  Kind classify(const std::filesystem::path& executable) const;
  // Whether the copy at `executable` is a user install that this user may replace.
  bool canReplace(const std::filesystem::path& executable) const;

  const std::filesystem::path& root() const { return root_; }
  // {root}/current/bin/Tobrisk: the program through the link.
  std::filesystem::path currentProgram() const { return root_ / "current" / "bin" / "Tobrisk"; }
  // The version folder `current` names, when it names one.
  std::optional<std::filesystem::path> currentFolder() const;

  // A new empty folder {root}/.incoming-XXXXXX (mode 0700) beside the versions.
  std::optional<std::filesystem::path> freshFolder() const;

  // Whether `folder` holds only regular files, folders and links that stay inside it, none of
  // them writable by others, at most maxEntries entries, and a complete version (bin/Tobrisk and
  // libexec/tobrisk/tobrisk-hook as executable files). Modes are tightened to drop group and
  // other write and set-id bits. Nothing on success, else what is wrong.
  static std::optional<std::string> checkTree(const std::filesystem::path& folder);

  // A version text usable as a folder name: letters, digits, ".", "-", "_", "+" and "~", not
  // starting with "." and at most 64 bytes.
  static bool isVersionName(std::string_view version);

  // Makes the unpacked `folder` (inside root) the version `version` and points `current` at it.
  // A failure before the swap changes nothing that runs: `current`, the running version and the
  // other versions stay as they were; the unpacked folder is the caller's to remove. `step` runs
  // after each step. Nothing on success, else what failed.
  std::optional<std::string> install(const std::filesystem::path& folder, std::string_view version,
                                     const std::function<void(Step)>& step = {}) const;

  // Points `current` at the version folder (inside root) by renaming a new link over it.
  bool point(const std::filesystem::path& versionFolder) const;

  // After the version `current` names has started: removes every other version folder and what
  // unfinished updates left behind. Only when `executable` runs from the current version.
  void pruneAfterStart(const std::filesystem::path& executable) const;

  // Replaces this process with the current version's program. When that cannot be started,
  // points `current` back at `previous` and starts its program instead. Returns only when
  // neither starts. Every descriptor must be close-on-exec.
  bool relaunch(const std::filesystem::path& previous) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tobrisk
