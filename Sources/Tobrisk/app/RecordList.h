#pragma once

#include <algorithm>
#include <vector>

#include "session/SessionRecord.h"

namespace tobrisk {

// Sorts `next` by record key, stably, and makes it `current` when it differs. True when it did, so
// a monitor tells its observers only about a real change.
inline bool replaceSortedByKey(std::vector<SessionRecord>& current,
                               std::vector<SessionRecord> next) {
  std::stable_sort(next.begin(), next.end(),
                   [](const SessionRecord& a, const SessionRecord& b) { return a.key() < b.key(); });
  if (next == current) return false;
  current = std::move(next);
  return true;
}

}  // namespace tobrisk
