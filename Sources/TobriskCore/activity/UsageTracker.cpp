#include "activity/UsageTracker.h"

namespace tobrisk {

std::vector<UsageEvent> UsageTracker::update(const std::vector<UsageWindow>& windows, double now) {
  // Taken before anything else, so even an empty first list ends the baseline.
  const bool hadSeen = seen_;
  seen_ = true;
  std::vector<UsageEvent> events;
  for (const UsageWindow& window : windows) {
    const UsageStage stage =
        window.resetsAt <= now ? UsageStage::none : usageStage(window.usedPercent);
    const bool announce = hadSeen || stage == UsageStage::exhausted;
    auto found = stages_.find(window.id);
    if (found == stages_.end()) {
      if (stage != UsageStage::none && announce)
        events.push_back(UsageEvent::reached(stage, window));
      stages_.emplace(window.id, stage);
      continue;
    }
    const UsageStage previous = found->second;
    if (stage > previous) {
      if (announce) events.push_back(UsageEvent::reached(stage, window));
    } else if (previous == UsageStage::exhausted && stage < UsageStage::exhausted) {
      events.push_back(UsageEvent::reset(window));
    }
    found->second = stage;
  }
  return events;
}

std::optional<UsageStage> UsageTracker::stage(std::string_view id) const {
  auto found = stages_.find(id);
  if (found == stages_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tobrisk
