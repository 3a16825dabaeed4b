#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/Scheduler.h"
#include "app/Preferences.h"
#include "platform/MainLoop.h"
#include "platform/Speech.h"

namespace tobrisk {

// What the island plays and says when its layout changes: the attention sound and a spoken
// announcement once per state of a session, and the bubble sound for the first new bubble.
// Without a player or speech it stays silent. Main thread only; the loop and the settings must
// outlive it.
class Announcer {
 public:
  // After a bubble starts to appear, its text shows 0.3 s later; the sound comes just after.
  static constexpr double bubbleSoundDelay = 0.35;
  static constexpr double bubbleStagger = 0.06;
  static constexpr double bubbleStaggerLimit = 0.24;

  Announcer(MainLoop& loop, const Preferences& prefs);
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  // Plays a sound by name (Sounds::play).
  std::function<void(std::string_view name)> playSound;
  void setSpeech(std::unique_ptr<Speech> speech) { speech_ = std::move(speech); }

  // The layout's items in order: the primary, the bubbles, the overflow list.
  static std::vector<const IslandItem*> items(const IslandLayout& layout);
  // The spoken text of an item, random-looking tokens masked.
  static std::string spokenText(const IslandItem& item);

  // Adds the key of every item that needs attention to `announced`, in silence.
  static void markAnnounced(const IslandLayout& layout, std::set<std::string>& announced);
  // Each item that needs attention and is not yet in `announced` is added, plays the attention
  // sound when sounds are on and is spoken while a screen reader runs. Pausing does not silence
  // these.
  void announceTransitions(const IslandLayout& layout, std::set<std::string>& announced);
  // Schedules the bubble sound for the first bubble of `next` that is new since `previous` and
  // needs no attention. A later change does not cancel it.
  void soundForNewBubbles(const IslandLayout& previous, const IslandLayout& next);

 private:
  MainLoop& loop_;
  const Preferences& prefs_;
  std::unique_ptr<Speech> speech_;
  // Held so that none fires once the announcer is gone; spent ones are dropped as new ones come.
  std::vector<Cancellable> pending_;
};

}  // namespace tobrisk
