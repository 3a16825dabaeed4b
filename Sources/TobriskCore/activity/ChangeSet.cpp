#include "activity/ChangeSet.h"

#include <limits>

namespace tobrisk {

namespace {

// Counts come from parsed text, so a sum must not overflow: it stops at the type's bounds.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::int64_t ChangeSet::added() const {
  std::int64_t sum = 0;
  for (const FileChange& file : files) sum = saturatingAdd(sum, file.added);
  return sum;
}

std::int64_t ChangeSet::removed() const {
  std::int64_t sum = 0;
  for (const FileChange& file : files) sum = saturatingAdd(sum, file.removed);
  return sum;
}

}  // namespace tobrisk
