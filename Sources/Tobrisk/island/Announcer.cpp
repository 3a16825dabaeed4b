#include "island/Announcer.h"

#include <algorithm>
#include <utility>

#include "session/Redactor.h"
#include "foundation/Text.h"
#include "island/Labels.h"

namespace tobrisk {

Announcer::Announcer(MainLoop& loop, const Preferences& prefs) : loop_(loop), prefs_(prefs) {}

std::vector<const IslandItem*> Announcer::items(const IslandLayout& layout) {
  std::vector<const IslandItem*> result;
  if (layout.primary) result.push_back(&*layout.primary);
  for (const IslandItem& item : layout.bubbles) result.push_back(&item);
  for (const IslandItem& item : layout.overflow) result.push_back(&item);
  return result;
}

std::string Announcer::spokenText(const IslandItem& item) {
  // Spoken aloud the text reaches whoever is in the room: a token that slipped past the sources'
  // redaction is masked here as well.
  return Redactor::replaceHighEntropy(Text::repairUTF8(Labels::accessibility(item)));
}

void Announcer::markAnnounced(const IslandLayout& layout, std::set<std::string>& announced) {
  for (const IslandItem* item : items(layout))
    if (needsAttention(item->display)) announced.insert(Scheduler::ackKey(item->record));
}

void Announcer::announceTransitions(const IslandLayout& layout, std::set<std::string>& announced) {
  for (const IslandItem* item : items(layout)) {
    if (!needsAttention(item->display)) continue;
    if (!announced.insert(Scheduler::ackKey(item->record)).second) continue;
    if (prefs_.soundEnabled() && playSound) playSound(prefs_.soundAttention());
    if (speech_ && speech_->screenReaderRunning()) speech_->announce(spokenText(*item));
  }
}

void Announcer::soundForNewBubbles(const IslandLayout& previous, const IslandLayout& next) {
  if (!prefs_.soundEnabled() || prefs_.paused()) return;
  std::string name = prefs_.soundBubble();
  if (name.empty()) return;
  std::set<std::string> old;
  for (const IslandItem& item : previous.bubbles) old.insert(item.record.key());
  for (std::size_t i = 0; i < next.bubbles.size(); ++i) {
    const IslandItem& item = next.bubbles[i];
    if (old.contains(item.record.key()) || needsAttention(item.display)) continue;
    const double delay =
        std::min(static_cast<double>(i) * bubbleStagger, bubbleStaggerLimit) + bubbleSoundDelay;
    std::erase_if(pending_, [](const Cancellable& task) { return !task.pending(); });
    pending_.push_back(loop_.after(delay, [this, name = std::move(name)] {
      if (playSound) playSound(name);
    }));
    return;
  }
}

}  // namespace tobrisk
