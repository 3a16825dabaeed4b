#include <gtest/gtest.h>

#include "FakeDisplaySystem.h"
#include "IslandSources.h"
#include "session/SessionStore.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "island/IslandTracker.h"

namespace tobrisk {
namespace {

// The window as the tracker sees it, with the pointer a test moves.
class FakeSurface final : public IslandSurface {
 public:
  bool shown = false;
  Rect placed;
  int placements = 0;
  std::vector<Rect> region;
  bool key = false;
  std::optional<Point> at;
  mutable int pointerReads = 0;

  bool isShown() const override { return shown; }
  void show() override { shown = true; }
  void hide() override { shown = false; }
  void setFrame(const Rect& frame) override {
    placed = frame;
    ++placements;
  }
  Rect frame() const override { return placed; }
  void setInputRegion(const std::vector<Rect>& r) override { region = r; }
  bool isKey() const override { return key; }
  void setKey(bool value) override { key = value; }
  std::optional<Point> pointer() const override {
    ++pointerReads;
    return at;
  }
};

NotchScreen screen(const std::string& name, double x, double width = 1440) {
  NotchScreen made;
  made.name = name;
  made.frame = Rect{x, 0, width, 900};
  made.visibleFrame = Rect{x, 30, width, 870};
  return made;
}

class IslandTrackerTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandTrackerTest() {
    display_.screenList = {screen("DP-1", 0), screen("DP-2", 1440, 1920)};
    model_ = makeModel(IslandMetrics::make(display_.screenList[0], false));
    model_->onLayoutChange = [this] {
      if (tracker_) tracker_->update();
    };
    makeTracker();
  }

  void makeTracker() {
    IslandTracker::Environment env;
    env.chooseScreen = [this]() -> std::optional<NotchScreen> {
      if (chosen_ < 0) return std::nullopt;
      return display_.screenList.at(static_cast<std::size_t>(chosen_));
    };
    env.forceDropDown = [] { return false; };
    env.activeSessions = [this] { return active_; };
    env.shift = [this] { return shift_; };
    tracker_ = std::make_unique<IslandTracker>(*model_, loop_, surface_, display_, std::move(env));
    tracker_->reposition(true);
  }

  void write(const std::string& id, SessionState state) {
    SessionStore::update(Source::claude, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(Source::claude, id, "/w/" + id, loop_.now());
                           made->state = state;
                           made->updatedAt = loop_.now();
                         });
    refresh();
  }
  void remove(const std::string& id) {
    std::filesystem::remove(
        SessionStore::fileURL(Source::claude, id, TobriskPaths::sessionsDirectory()));
    refresh();
  }
  void refresh() {
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }
  // A point of the panel, on screen.
  Point onPanel(double x, double y) const { return {surface_.placed.x + x, surface_.placed.y + y}; }
  Point bodyCentre() const {
    Rect body = *model_->bodyRect();
    return onPanel(body.x + body.width / 2, body.y + body.height / 2);
  }
  void movePointer(std::optional<Point> p) {
    surface_.at = p;
    tracker_->pointerMoved();
    loop_.advance(IslandTracker::pointerCoalescing);
  }

  test::FakeDisplaySystem display_;
  FakeSurface surface_;
  int chosen_ = 0;
  bool active_ = false;
  double shift_ = 0;
  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandTracker> tracker_;
};

TEST_F(IslandTrackerTest, HoverStartsOnlyAfterThePointerRestsOnTheBody) {
  write("a", SessionState::working);
  ASSERT_TRUE(surface_.shown);
  ASSERT_TRUE(tracker_->tracking());

  // Crossing the body in under 0.12 s never hovers.
  movePointer(bodyCentre());
  loop_.advance(0.05);
  movePointer(onPanel(5, 400));
  loop_.advance(1);
  EXPECT_FALSE(model_->hovering());

  movePointer(bodyCentre());
  loop_.advance(0.1);
  EXPECT_FALSE(model_->hovering());
  loop_.advance(0.03);
  EXPECT_TRUE(model_->hovering());
  EXPECT_TRUE(model_->bodyHovered());

  // Leaving ends it at once.
  movePointer(onPanel(5, 400));
  EXPECT_FALSE(model_->hovering());
  EXPECT_FALSE(model_->bodyHovered());
}

TEST_F(IslandTrackerTest, PointerEventsAreCoalescedToOneHitTestPerFrame) {
  write("a", SessionState::working);
  surface_.at = onPanel(5, 400);
  const int before = surface_.pointerReads;
  for (int i = 0; i < 10; ++i) tracker_->pointerMoved();
  loop_.advance(IslandTracker::pointerCoalescing);
  EXPECT_EQ(surface_.pointerReads, before + 1);
}

TEST_F(IslandTrackerTest, PanelHidesLateAndStaysWhenAnItemArrivesInTime) {
  prefs_.setShowIdleNotch(false);
  tracker_->update();
  EXPECT_FALSE(surface_.shown);
  write("a", SessionState::working);
  ASSERT_TRUE(surface_.shown);

  // The last item goes and a new one comes within 0.45 s: the panel never leaves.
  remove("a");
  loop_.advance(0.3);
  EXPECT_TRUE(surface_.shown);
  write("b", SessionState::working);
  loop_.advance(1);
  EXPECT_TRUE(surface_.shown);

  remove("b");
  loop_.advance(0.44);
  EXPECT_TRUE(surface_.shown);
  loop_.advance(0.02);
  EXPECT_FALSE(surface_.shown);
  EXPECT_FALSE(tracker_->tracking());
  EXPECT_TRUE(surface_.region.empty());
}

TEST_F(IslandTrackerTest, OnlyTheIslandsShapesTakeThePointer) {
  // The idle notch: its own rectangle, plus the slop, and never a hover.
  tracker_->update();
  const IslandMetrics& m = model_->metrics();
  const double width = m.notchWidth + 12;
  ASSERT_EQ(surface_.region.size(), 1u);
  EXPECT_EQ(surface_.region[0], (Rect{(640 - width) / 2 - 2, -2, width + 4, m.notchHeight + 4}));
  EXPECT_EQ(tracker_->interactiveRects().first, std::nullopt);
  movePointer(onPanel(320, 10));
  loop_.advance(1);
  EXPECT_FALSE(model_->hovering());

  // A primary with bubbles: the body and one rectangle per bubble.
  for (const char* id : {"a", "b", "c"}) write(id, SessionState::working);
  ASSERT_EQ(model_->layout().bubbles.size(), 2u);
  auto [island, all] = tracker_->interactiveRects();
  ASSERT_TRUE(island.has_value());
  Rect body = m.bodyRect(false);
  EXPECT_EQ(*island,
            (Rect{surface_.placed.x + body.x, surface_.placed.y, body.width, body.height}));
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(surface_.region.size(), 3u);

  // Paused: nothing shows, nothing takes the pointer.
  prefs_.setPaused(true);
  tracker_->update();
  EXPECT_EQ(tracker_->interactiveRects().second.size(), 0u);
  EXPECT_TRUE(surface_.region.empty());
}

TEST_F(IslandTrackerTest, TheOrbComesOutFromTheBodyAndRetreatsAfterThePointerLeaves) {
  write("a", SessionState::working);
  movePointer(bodyCentre());
  loop_.advance(0.2);
  ASSERT_TRUE(model_->hovering());
  const IslandMetrics::Orb orb = *model_->orb();

  // From the body into the zone beside its right edge, near the orb's centre.
  movePointer(onPanel(orb.center.x, orb.center.y));
  EXPECT_TRUE(model_->orbRevealed());
  EXPECT_TRUE(model_->hovering());
  movePointer(onPanel(orb.center.x + 1, orb.center.y));
  EXPECT_TRUE(model_->orbHot());

  // Out of the zone: 0.3 s later it goes back.
  movePointer(onPanel(5, 400));
  EXPECT_TRUE(model_->orbRevealed());
  loop_.advance(0.31);
  EXPECT_FALSE(model_->orbRevealed());
  EXPECT_FALSE(model_->orbHot());

  // Straight into the zone from outside reveals nothing.
  movePointer(onPanel(orb.zone.maxX() - 1, orb.zone.maxY() - 1));
  EXPECT_FALSE(model_->orbRevealed());
}

TEST_F(IslandTrackerTest, ShiftMovesThePanelAndBadTextMeansNone) {
  struct Case {
    const char* text;
    double shift;
  };
  for (const Case& c : {Case{"100", 100}, Case{"-20.5", -20.5}, Case{"abc", 0}, Case{"", 0},
                        Case{"12px", 0}, Case{"inf", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IslandTracker::parseShift(c.text), c.shift);
  }
  EXPECT_EQ(IslandTracker::parseShift(nullptr), 0);
  {
    test::ScopedEnv env("TB_SHIFT", "100");
    EXPECT_EQ(IslandTracker::shiftFromEnvironment(), 100);
  }
  shift_ = 100;
  tracker_->reposition(true);
  EXPECT_EQ(surface_.placed, (Rect{720 - 320 + 100, 0, 640, 440}));
}

TEST_F(IslandTrackerTest, PanelFollowsTheChosenScreenAndIsPlacedOnlyWhenItChanges) {
  EXPECT_EQ(surface_.placed, (Rect{720 - 320, 0, 640, 440}));
  write("a", SessionState::working);
  const int placements = surface_.placements;
  tracker_->update();
  loop_.advance(3);
  EXPECT_EQ(surface_.placements, placements);

  IslandMetrics withTitle = model_->metrics();
  withTitle.titleWing = 30;
  withTitle.titleHeight = 16;
  withTitle.extraHeight = 50;
  model_->setMetrics(withTitle);
  chosen_ = 1;
  tracker_->update();
  EXPECT_EQ(surface_.placed, (Rect{1440 + 960 - 320, 0, 640, 440}));
  EXPECT_EQ(tracker_->screenID(), "DP-2");
  EXPECT_EQ(model_->metrics().screenFrame, display_.screenList[1].frame);
  EXPECT_EQ(model_->metrics().titleWing, 30);
  EXPECT_EQ(model_->metrics().titleHeight, 16);
  EXPECT_EQ(model_->metrics().extraHeight, 0);

  // No screen to offer: the panel stays.
  chosen_ = -1;
  tracker_->reposition(true);
  EXPECT_EQ(surface_.placed.x, 1440 + 960 - 320);
}

TEST_F(IslandTrackerTest, FullScreenAppHidesAQuietIslandUntilItNeedsAttention) {
  write("a", SessionState::working);
  ASSERT_TRUE(surface_.shown);
  display_.front = FrontmostApp{7, 42};
  ScreenWindow window;
  window.id = 7;
  window.pid = 42;
  window.fullScreen = true;
  window.bounds = display_.screenList[0].frame;
  display_.windows = {window};

  tracker_->refreshFullScreen();
  EXPECT_TRUE(model_->fullScreenActive());
  loop_.advance(0.44);
  EXPECT_TRUE(surface_.shown);
  loop_.advance(0.02);
  EXPECT_FALSE(surface_.shown);

  write("a", SessionState::awaiting);
  EXPECT_TRUE(surface_.shown);

  // The app itself in front never counts.
  display_.self = 42;
  tracker_->refreshFullScreen();
  EXPECT_FALSE(model_->fullScreenActive());
}

TEST_F(IslandTrackerTest, TickFollowsContentAndActivity) {
  prefs_.setShowIdleNotch(false);
  tracker_->update();
  EXPECT_EQ(tracker_->tickInterval(), IslandTracker::quietTick);
  active_ = true;
  tracker_->update();
  EXPECT_EQ(tracker_->tickInterval(), IslandTracker::activeTick);
  write("a", SessionState::working);
  EXPECT_EQ(tracker_->tickInterval(), IslandTracker::contentTick);

  // The tick notices a full-screen app by itself.
  display_.front = FrontmostApp{7, 42};
  ScreenWindow window;
  window.id = 7;
  window.pid = 42;
  window.fullScreen = true;
  window.bounds = display_.screenList[0].frame;
  display_.windows = {window};
  loop_.advance(1.01);
  EXPECT_TRUE(model_->fullScreenActive());
}

TEST_F(IslandTrackerTest, EscapeEndsTheGuideElseCollapses) {
  model_->showGuide(IslandModel::Guide(200));
  tracker_->update();
  EXPECT_TRUE(tracker_->escape());
  EXPECT_FALSE(model_->guide().has_value());

  write("a", SessionState::working);
  model_->setPinned(true);
  EXPECT_TRUE(tracker_->escape());
  EXPECT_FALSE(model_->pinned());

  // Not tracking: the key is left alone.
  prefs_.setShowIdleNotch(false);
  remove("a");
  loop_.advance(1);
  ASSERT_FALSE(tracker_->tracking());
  EXPECT_FALSE(tracker_->escape());
}

}  // namespace
}  // namespace tobrisk
