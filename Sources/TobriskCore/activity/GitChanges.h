#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "activity/ChangeSet.h"

// Readers of git's output for the per-turn change summary and the diff window. Pure functions:
// input they cannot read gives fewer entries, never an error.
namespace tobrisk::GitChanges {

// `git diff --numstat -z -M` output, in git's order. Records that cannot be read are skipped; a
// rename cut short at the end ends the list. Paths are kept byte for byte, so that git can be
// asked about them again even when they are not UTF-8.
std::vector<FileChange> parseNumstat(std::string_view output);

// The unified diff of one file (`git diff --no-color`). At most `limit` lines, then one note
// "Diff cut off here"; a binary diff is the single note "Binary file". Invalid UTF-8 is repaired.
std::vector<DiffLine> parseDiff(std::string_view diff, std::int64_t limit);

}  // namespace tobrisk::GitChanges
