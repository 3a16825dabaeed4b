#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "island/Announcer.h"

namespace tobrisk {
namespace {

class FakeSpeech final : public Speech {
 public:
  explicit FakeSpeech(bool& running, std::vector<std::string>& spoken)
      : running_(running), spoken_(spoken) {}
  bool screenReaderRunning() override { return running_; }
  void announce(const std::string& text) override { spoken_.push_back(text); }

 private:
  bool& running_;
  std::vector<std::string>& spoken_;
};

IslandItem item(const std::string& id, DisplayState display, double since = 1'700'000'000.0) {
  SessionRecord record(Source::claude, id, "/w/" + id, since);
  record.title = "Task " + id;
  return IslandItem{record, display, false, record.key()};
}

IslandLayout layout(std::optional<IslandItem> primary, std::vector<IslandItem> bubbles = {},
                    std::vector<IslandItem> overflow = {}) {
  return IslandLayout{std::move(primary), std::move(bubbles), std::move(overflow)};
}

class AnnouncerTest : public ::testing::Test {
 protected:
  AnnouncerTest() {
    prefs_.setSoundEnabled(true);
    announcer_.playSound = [this](std::string_view name) {
      played_.emplace_back(name, loop_.now() - start_);
    };
    announcer_.setSpeech(std::make_unique<FakeSpeech>(readerRunning_, spoken_));
  }

  std::vector<std::string> playedNames() const {
    std::vector<std::string> names;
    for (const auto& [name, at] : played_) names.push_back(name);
    return names;
  }

  test::ScopedTempDir dir_;
  test::ManualMainLoop loop_;
  const double start_ = loop_.now();
  Preferences prefs_{dir_.path() / "settings.json"};
  Announcer announcer_{loop_, prefs_};
  bool readerRunning_ = true;
  std::vector<std::string> spoken_;
  std::vector<std::pair<std::string, double>> played_;
  std::set<std::string> announced_;
};

TEST_F(AnnouncerTest, EachNewAttentionStatePlaysAndSpeaksOnceWhereverItStands) {
  const IslandLayout first =
      layout(item("a", DisplayState::awaiting), {item("w", DisplayState::working)},
             {item("f", DisplayState::failed)});
  announcer_.announceTransitions(first, announced_);
  EXPECT_EQ(playedNames(), (std::vector<std::string>{"Funk", "Funk"}));
  ASSERT_EQ(spoken_.size(), 2u);
  EXPECT_EQ(spoken_[0], "Task a, Claude Code, a, Waiting for approval");
  EXPECT_EQ(announced_.size(), 2u);

  // The same states again, shuffled: nothing more. A new state of "a" is a new announcement.
  announcer_.announceTransitions(
      layout(item("f", DisplayState::failed), {}, {item("a", DisplayState::awaiting)}), announced_);
  EXPECT_EQ(played_.size(), 2u);
  announcer_.announceTransitions(layout(item("a", DisplayState::failed, 1'700'000'100.0)),
                                 announced_);
  EXPECT_EQ(played_.size(), 3u);
  EXPECT_EQ(spoken_.size(), 3u);
  EXPECT_EQ(announced_.size(), 3u);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(AnnouncerTest, SettingsAndTheScreenReaderDecideWhatAnAnnouncementDoes) {
  struct Case {
    const char* name;
    bool sounds, paused, reader;
    std::string attention;
    std::size_t played, spoken;
  };
  const Case cases[] = {
      {"all on", true, false, true, "Funk", 1, 1},
      {"paused does not silence attention", true, true, false, "Funk", 1, 0},
      {"sounds off still speaks", false, false, true, "Funk", 0, 1},
      {"another sound", true, false, false, "Ping", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefs_.setSoundEnabled(c.sounds);
    prefs_.setPaused(c.paused);
    prefs_.setSoundAttention(c.attention);
    readerRunning_ = c.reader;
    played_.clear();
    spoken_.clear();
    announced_.clear();
    announcer_.announceTransitions(layout(item("a", DisplayState::awaiting)), announced_);
    EXPECT_EQ(played_.size(), c.played);
    if (c.played > 0) {
      EXPECT_EQ(played_[0].first, c.attention);
    }
    EXPECT_EQ(spoken_.size(), c.spoken);
    EXPECT_EQ(announced_.size(), 1u);
  }
}

TEST_F(AnnouncerTest, MarkingIsSilentAndKeepsThoseStatesFromBeingAnnouncedLater) {
  const IslandLayout waiting =
      layout(item("a", DisplayState::awaiting), {item("w", DisplayState::working)});
  Announcer::markAnnounced(waiting, announced_);
  EXPECT_EQ(announced_, std::set<std::string>{Scheduler::ackKey(waiting.primary->record)});
  announcer_.announceTransitions(waiting, announced_);
  EXPECT_TRUE(played_.empty());
  EXPECT_TRUE(spoken_.empty());
}

TEST_F(AnnouncerTest, TheSpokenTextMasksTokensThatLookSecret) {
  IslandItem failed = item("a", DisplayState::failed);
  failed.record.summary = "curl -H 'Authorization: Bearer' aZ3kQ9xL2mN8pR4tV7wY1bC6dF0gH5jK";
  const std::string spoken = Announcer::spokenText(failed);
  EXPECT_EQ(spoken.find("aZ3kQ9xL2mN8pR4tV7wY1bC6dF0gH5jK"), std::string::npos) << spoken;
  EXPECT_NE(spoken.find("***"), std::string::npos) << spoken;
}

TEST_F(AnnouncerTest, TheFirstNewQuietBubbleChimesAfterItsTextShows) {
  const IslandItem p = item("p", DisplayState::working);
  const IslandItem a = item("a", DisplayState::working);
  const IslandItem b = item("b", DisplayState::working);
  const IslandItem c = item("c", DisplayState::working);
  const IslandItem f = item("f", DisplayState::failed);
  struct Case {
    const char* name;
    IslandLayout before, after;
    std::optional<double> delay;
  };
  const Case cases[] = {
      {"new as the first bubble", layout(p), layout(p, {c}), 0.35},
      {"new as the third bubble", layout(p, {a, b}), layout(p, {a, b, c}), 0.47},
      {"an attention bubble is skipped", layout(p), layout(p, {f, c}), 0.41},
      {"only reordered", layout(p, {a, b, c}), layout(p, {c, a, b}), std::nullopt},
      {"a new primary or overflow", layout(p, {a}), layout(b, {a}, {c}), std::nullopt},
      {"only attention bubbles are new", layout(p), layout(p, {f}), std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    played_.clear();
    const double at = loop_.now() - start_;
    announcer_.soundForNewBubbles(test.before, test.after);
    loop_.advance(0.6);
    if (!test.delay) {
      EXPECT_TRUE(played_.empty());
      continue;
    }
    ASSERT_EQ(played_.size(), 1u);
    EXPECT_EQ(played_[0].first, "Glass");
    EXPECT_NEAR(played_[0].second - at, *test.delay, 1e-6);
  }
}

TEST_F(AnnouncerTest, NoBubbleSoundWhenSoundsAreOffPausedOrUnnamed) {
  const IslandItem p = item("p", DisplayState::working);
  const IslandItem c = item("c", DisplayState::working);
  const std::function<void()> settings[] = {[this] { prefs_.setSoundEnabled(false); },
                                            [this] { prefs_.setPaused(true); },
                                            [this] { prefs_.setSoundBubble(""); }};
  for (const auto& set : settings) {
    prefs_.setSoundEnabled(true);
    prefs_.setPaused(false);
    prefs_.setSoundBubble("Glass");
    set();
    announcer_.soundForNewBubbles(layout(p), layout(p, {c}));
    EXPECT_EQ(loop_.pendingTimers(), 0u);
  }
  // Attention sounds do not depend on the bubble's name.
  prefs_.setSoundBubble("");
  announcer_.announceTransitions(layout(item("a", DisplayState::awaiting)), announced_);
  EXPECT_EQ(playedNames(), std::vector<std::string>{"Funk"});
}

TEST_F(AnnouncerTest, AScheduledBubbleSoundKeepsItsNameSurvivesLaterChangesAndDiesWithItsOwner) {
  const IslandItem p = item("p", DisplayState::working);
  const IslandItem a = item("a", DisplayState::working);
  const IslandItem b = item("b", DisplayState::working);
  announcer_.soundForNewBubbles(layout(p), layout(p, {a}));
  prefs_.setSoundBubble("Ping");
  loop_.advance(0.1);
  announcer_.soundForNewBubbles(layout(p, {a}), layout(p, {a, b}));
  loop_.advance(1);
  EXPECT_EQ(playedNames(), (std::vector<std::string>{"Glass", "Ping"}));

  played_.clear();
  {
    Announcer gone(loop_, prefs_);
    gone.playSound = [this](std::string_view name) { played_.emplace_back(name, 0); };
    gone.soundForNewBubbles(layout(p), layout(p, {a}));
  }
  loop_.advance(1);
  EXPECT_TRUE(played_.empty());
}

}  // namespace
}  // namespace tobrisk
