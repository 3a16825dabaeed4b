#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <cmath>

#include "IslandSources.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "island/views/AnimationClock.h"
#include "island/views/CompactRow.h"
#include "island/views/IslandRootView.h"

namespace tobrisk {
namespace {

TEST(FrameRequest, EveryLandsOnTheNextTickOfItsRatesGrid) {
  struct Case {
    double interval, now, at;
  };
  const Case cases[] = {
      {0.25, 100.0, 100.25},   // due now: the next one, not the same again
      {0.25, 100.1, 100.25},   // between ticks
      {0.25, 99.998, 100.25},  // a timer a little early still counts as the tick
      {1.0 / 12, 12.0, 12.0 + 1.0 / 12},
      {1.0, 5.5, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " at " << c.now);
    EXPECT_NEAR(FrameRequest::every({}, c.interval, c.now).at, c.at, 1e-9);
  }
}

TEST(AnimationClock, WakesAtTheSoonestAndRepaintsOnlyWhatIsDue) {
  test::ManualMainLoop loop(1000);
  std::vector<QRectF> repainted;
  AnimationClock clock(loop, [&](const QRectF& area) { repainted.push_back(area); });
  const QRectF a(0, 0, 10, 10), b(50, 0, 10, 10);
  clock.frame({{a, 1000.5}, {b, 1002}});
  EXPECT_EQ(clock.nextWake(), 1000.5);

  loop.advance(0.6);
  ASSERT_EQ(repainted.size(), 1u);
  EXPECT_EQ(repainted[0], a);
  // Until the repaint renews what moves, nothing else wakes it: a view out of sight stops here.
  EXPECT_EQ(clock.nextWake(), std::nullopt);
  loop.advance(5);
  EXPECT_EQ(repainted.size(), 1u);

  // Two parts due together cost one repaint of both.
  clock.frame({{a, 1006}, {b, 1006.001}});
  loop.advance(1);
  ASSERT_EQ(repainted.size(), 2u);
  EXPECT_EQ(repainted[1], a.united(b));

  clock.frame({{a, 1010}});
  clock.stop();
  loop.advance(10);
  EXPECT_EQ(repainted.size(), 2u);
  EXPECT_EQ(clock.wakes(), 2);
}

IslandItem item(DisplayState display, double since) {
  SessionRecord record(Source::claude, "a", "/w/a", since);
  record.state = display == DisplayState::done ? SessionState::idle : SessionState::working;
  record.turnStartedAt = since;
  return IslandItem{record, display, false, record.key()};
}

// A view that repaints at once whatever the clock says is due, counting each part's frames over
// `seconds` of the loop's time.
struct Counted {
  int icon = 0, dots = 0, time = 0, total = 0;
};
Counted countFrames(const IslandItem& shown, double seconds) {
  test::ManualMainLoop loop(2000);
  IslandMetrics metrics;
  metrics.notchWidth = 200;
  metrics.notchHeight = 32;
  metrics.titleWing = 60;  // room for the word and the time
  const QRectF frame(60, 0, 520, 32);
  auto row = [&] { return CompactRow{shown, metrics, 0, true, loop.now()}; };
  Counted counted;
  AnimationClock* self = nullptr;
  AnimationClock clock(loop, [&](const QRectF& area) {
    ++counted.total;
    const CompactRow now = row();
    counted.icon += area.intersects(now.iconRect(frame)) ? 1 : 0;
    counted.dots += area.intersects(now.glyphRect(frame)) ? 1 : 0;
    counted.time += area.intersects(now.parts(frame).right) ? 1 : 0;
    self->frame(now.frames(frame));
  });
  self = &clock;
  clock.frame(row().frames(frame));
  loop.advance(seconds);
  return counted;
}

TEST(AnimationClock, EachPartOfTheRowMovesAtItsOwnRate) {
  // Working: the pulse 4 times a second, the dots 12, the running time once.
  // (Its turn started between two of the dots' ticks.)
  const Counted working = countFrames(item(DisplayState::working, 1990.3), 3);
  EXPECT_EQ(working.icon, 12);
  EXPECT_EQ(working.dots, 36);
  EXPECT_EQ(working.time, 3);
  // The pulse's ticks are among the dots', so the wake-ups are the dots' and the seconds'.
  EXPECT_EQ(working.total, 36 + 3);

  // Waiting for approval: a still glyph and the time.
  const Counted awaiting = countFrames(item(DisplayState::awaiting, 1990.5), 3);
  EXPECT_EQ(awaiting.icon, 0);
  EXPECT_EQ(awaiting.dots, 0);
  EXPECT_EQ(awaiting.time, 3);

  // Finished: nothing moves, nothing is ever repainted.
  const Counted done = countFrames(item(DisplayState::done, 1990.5), 10);
  EXPECT_EQ(done.total, 0);

  // Too narrow for the time: only the word shows, and it never changes by itself.
  IslandMetrics narrow;
  narrow.notchWidth = 200;
  narrow.notchHeight = 32;
  const CompactRow row{item(DisplayState::awaiting, 1990.5), narrow, 0, true, 2000};
  ASSERT_EQ(WordAndTime({row.item, 0, 2000}).fit(row.parts({60, 0, 520, 32}).right.width() - 20),
            WordAndTime::Fit::word);
  EXPECT_TRUE(row.frames({60, 0, 520, 32}).empty());
}

// The root view on Qt's offscreen platform: the paint events it really gets.
class IslandRootViewFrames : public ::testing::Test,
                             protected test::IslandSources,
                             protected QObject {
 protected:
  IslandRootViewFrames() {
    IslandMetrics metrics;
    metrics.notchWidth = 200;
    metrics.notchHeight = 32;
    model_ = makeModel(metrics);
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    model_->onLayoutChange = [this] { root_->modelChanged(); };
    root_->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints_.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }

  void write(SessionState state) {
    SessionStore::update(Source::claude, "a", TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(Source::claude, "a", "/w/a", loop_.now());
                           made->state = state;
                           made->updatedAt = loop_.now();
                         });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }

  // Moves the loop's clock in steps, letting Qt deliver the paints between them.
  void run(double seconds) {
    const int steps = static_cast<int>(std::lround(seconds * 240));
    for (int i = 0; i < steps; ++i) {
      loop_.advance(1.0 / 240);
      QApplication::processEvents();
    }
  }

  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandRootView> root_;
  std::vector<QRect> paints_;
};

TEST_F(IslandRootViewFrames, WorkingRowRepaintsOnlyItsMovingPartsAndNothingWhileHidden) {
  write(SessionState::working);
  root_->show();
  run(1.2);  // the change animates in and its settled frame is drawn
  ASSERT_FALSE(root_->animating());
  paints_.clear();
  run(2);
  // Twelve frames a second for the dots (the pulse shares them) and one for the time, each a
  // small part of the panel.
  EXPECT_GE(paints_.size(), 24u);
  EXPECT_LE(paints_.size(), 2u * 13 + 1);
  for (const QRect& area : paints_) EXPECT_LT(area.width() * area.height(), 640 * 440 / 20);

  root_->hide();
  paints_.clear();
  run(2);
  EXPECT_TRUE(paints_.empty());
  EXPECT_EQ(root_->clock().nextWake(), std::nullopt);

  // Back in sight, the parts move again.
  root_->show();
  run(1);
  EXPECT_GE(paints_.size(), 10u);
}

TEST_F(IslandRootViewFrames, NothingIsRepaintedWhileNothingChanges) {
  write(SessionState::idle);  // an idle session shows nothing but the resting notch
  root_->show();
  run(1);
  paints_.clear();
  run(5);
  EXPECT_TRUE(paints_.empty()) << paints_.size() << " paints";
  EXPECT_EQ(root_->clock().nextWake(), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
