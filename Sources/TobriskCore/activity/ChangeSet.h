#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tobrisk {

// One changed file of an agent's turn, as git's numstat reports it.
struct FileChange {
  std::string path;                    // relative to the repository root; the new path of a rename
  std::optional<std::string> oldPath;  // the path before a rename or copy
  std::int64_t added = 0;              // 0 for a binary file
  std::int64_t removed = 0;            // 0 for a binary file
  bool isBinary = false;               // git printed "-" for both counts

  const std::string& id() const { return path; }
  bool operator==(const FileChange&) const = default;
};

// What one agent turn changed in one repository, between two tree ids.
struct ChangeSet {
  std::string repo;  // the repository's root folder
  std::string base;  // tree id at the start of the turn
  std::string end;   // tree id at the end of the turn
  std::vector<FileChange> files;

  // Sums over files; binary files count 0.
  std::int64_t added() const;
  std::int64_t removed() const;

  bool operator==(const ChangeSet&) const = default;
};

// One line of a rendered file diff, with the old and new line numbers it stands at.
struct DiffLine {
  // note: not content (git's "\" remarks, the binary placeholder, the cut-off marker).
  enum class Kind { hunk, added, removed, context, note };

  Kind kind = Kind::note;
  std::optional<std::int64_t> oldNumber;  // removed and context lines
  std::optional<std::int64_t> newNumber;  // added and context lines
  std::string text;  // without the one-character marker; a hunk header keeps its whole text

  bool operator==(const DiffLine&) const = default;
};

}  // namespace tobrisk
