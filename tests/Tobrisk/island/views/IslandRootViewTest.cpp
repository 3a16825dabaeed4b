#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "IslandSources.h"
#include "ScopedLanguage.h"
#include "SettingsWorld.h"
#include "island/IslandActions.h"
#include "island/Labels.h"
#include "island/views/IslandRootView.h"
#include "island/views/OverflowChip.h"
#include "session/SessionStore.h"
#include "settings/OnboardingModel.h"

namespace tobrisk {
namespace {

using Kind = IslandRootView::Kind;

QRectF qt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

TEST(IslandRootViewSpan, IsTheBodyLessItsInsetsInTheBubblesOwnX) {
  struct Case {
    const char* name;
    Rect bubble;
    std::optional<Rect> body;
    IslandRootView::Span span;
  };
  const Case cases[] = {
      {"under a wide body", {100, 50, 120, 28}, Rect{200, 0, 240, 32}, {124, 316}},
      {"body narrower than both insets", {100, 50, 120, 28}, Rect{300, 0, 40, 32}, {224, 224}},
      {"no body", {100, 50, 120, 28}, std::nullopt, {0, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IslandRootView::islandSpan(c.bubble, c.body), c.span);
  }
}

class IslandRootViewTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandRootViewTest() {
    model_ = makeModel(metrics());
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    model_->onLayoutChange = [this] { root_->modelChanged(); };
  }

  static IslandMetrics metrics() {
    IslandMetrics made;
    made.notchWidth = 200;
    made.notchHeight = 32;
    return made;
  }

  void write(Source source, const std::string& id) {
    SessionStore::update(source, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(source, id, "/w/" + id, loop_.now());
                           made->state = SessionState::working;
                           made->updatedAt = loop_.now();
                         });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }

  // Lets every running animation settle.
  void settle() {
    loop_.advance(std::max(NotchMotion::unfold.settlingDuration(),
                           BubbleView::settledAfter(IslandRootView::bubbleDelayLimit)) +
                  0.05);
    EXPECT_FALSE(root_->animating());
  }

  QRectF frame(const std::string& key) const {
    const auto element = root_->presented(key);
    return element ? element->frame : QRectF();
  }

  QImage render() const {
    QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root_->paintIsland(painter);
    return image;
  }

  void click(const QPointF& point, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, point, point, button, button, Qt::NoModifier);
    QApplication::sendEvent(root_.get(), &press);
  }

  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandRootView> root_;
};

TEST_F(IslandRootViewTest, PlacesTheBodyBubblesChipAndOverflowRowsAtTheirFrames) {
  for (const char* id : {"a", "b", "c", "d", "e"}) write(Source::claude, id);
  settle();
  const IslandLayout& layout = model_->layout();
  ASSERT_TRUE(layout.primary);
  ASSERT_EQ(layout.bubbles.size(), 3u);
  ASSERT_EQ(layout.overflow.size(), 1u);

  EXPECT_EQ(frame("body"), qt(*model_->bodyRect()));
  const auto rects = model_->metrics().bubbleRects(3, 1, false, false);
  for (std::size_t i = 0; i < 3; ++i) {
    const IslandRootView::Element* bubble =
        root_->scene().find("bubble:" + layout.bubbles[i].id);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->frame, rects.bubbles[i]);
    EXPECT_DOUBLE_EQ(bubble->delay, 0.06 * static_cast<double>(i));
    EXPECT_EQ(bubble->aimX, 320 - rects.bubbles[i].minX());
    EXPECT_EQ(bubble->island, IslandRootView::islandSpan(rects.bubbles[i], model_->bodyRect()));
  }
  ASSERT_TRUE(rects.chip);
  EXPECT_EQ(frame("chip"), qt(*rects.chip));
  EXPECT_FALSE(root_->presented("row:" + layout.overflow[0].id));

  // The chip's click opens the list; the row fades in under it.
  click(qt(*rects.chip).center());
  EXPECT_TRUE(model_->showOverflow());
  const std::string row = "row:" + layout.overflow[0].id;
  ASSERT_TRUE(root_->presented(row));
  EXPECT_EQ(root_->presented(row)->shown, 0);
  settle();
  EXPECT_EQ(root_->presented(row)->shown, 1);
  EXPECT_EQ(frame(row), qt(model_->metrics().bubbleRects(3, 1, true, false).overflow[0]));

  // Back to front: body, bubbles, chip, row.
  std::vector<Kind> kinds;
  for (const auto& element : root_->presented()) kinds.push_back(element.element.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::orb, Kind::body, Kind::bubble, Kind::bubble, Kind::bubble,
                                      Kind::chip, Kind::overflowRow}));
}

TEST_F(IslandRootViewTest, ExpandingUnfoldsTheBodyAndItsLookInOneAnimation) {
  write(Source::claude, "a");
  settle();
  const QRectF collapsed = frame("body");
  EXPECT_EQ(collapsed, qt(model_->metrics().bodyRect(false)));
  const QImage before = render();
  EXPECT_EQ(qAlpha(before.pixel(320, 16)), 255);
  EXPECT_EQ(qAlpha(before.pixel(320, 100)), 0);
  EXPECT_EQ(qAlpha(before.pixel(10, 10)), 0);

  model_->togglePin();
  ASSERT_TRUE(model_->isExpanded());
  const QRectF expanded = qt(model_->metrics().bodyRect(true));
  EXPECT_EQ(frame("body"), collapsed) << "the change starts where the body was";
  EXPECT_TRUE(root_->animating());

  const double started = loop_.now();
  loop_.advance(0.1);
  const double p = NotchMotion::unfold.value(loop_.now() - started);
  ASSERT_GT(p, 0);
  ASSERT_LT(p, 1);
  EXPECT_NEAR(frame("body").height(),
              collapsed.height() + (expanded.height() - collapsed.height()) * p, 1e-3);
  const IslandBody::Look mid = root_->bodyLook();
  EXPECT_NEAR(mid.shape.topRadius, 6 + 12 * p, 1e-3);
  EXPECT_NEAR(mid.shadowRadius, 6 * p, 1e-3);
  EXPECT_EQ(mid.detailOpacity, 0) << "the detail waits 0.12 s";

  settle();
  EXPECT_EQ(frame("body"), expanded);
  const IslandBody::Look done = root_->bodyLook();
  EXPECT_EQ(done.shape, (NotchShape{18, 24}));
  EXPECT_EQ(done.shadowRadius, 6);
  EXPECT_EQ(done.detailOpacity, 1);
  const QImage after = render();
  EXPECT_EQ(qAlpha(after.pixel(320, static_cast<int>(expanded.bottom()) - 4)), 255);
}

TEST_F(IslandRootViewTest, ReduceMotionEasesEveryChangeOverAShortCurve) {
  root_->setReduceMotion(true);
  write(Source::claude, "a");
  settle();
  const QRectF collapsed = frame("body");
  model_->togglePin();
  const QRectF expanded = qt(model_->metrics().bodyRect(true));
  loop_.advance(0.09);
  EXPECT_NEAR(frame("body").height(), (collapsed.height() + expanded.height()) / 2, 1e-3);
  loop_.advance(0.1);
  EXPECT_EQ(frame("body"), expanded);
  EXPECT_EQ(root_->bodyLook().shape, (NotchShape{18, 24}));
}

TEST_F(IslandRootViewTest, ANoticeSitsInTheBodyWithoutAnItemAndBelowTheIslandWithOne) {
  model_->show("Copied");
  settle();
  EXPECT_EQ(frame("body"), qt(model_->metrics().noticeRect(false, false, false)));
  EXPECT_FALSE(root_->presented("notice"));
  ASSERT_TRUE(root_->scene().body);
  EXPECT_EQ(root_->scene().body->content(), IslandBody::Content::notice);
  // The notice's white symbol and text show inside the black body.
  const QImage inside = render();
  int white = 0;
  for (int x = 190; x < 450; ++x) white += qRed(inside.pixel(x, 16)) > 200 ? 1 : 0;
  EXPECT_GT(white, 0);

  write(Source::claude, "a");
  model_->show("Copied");
  settle();
  EXPECT_EQ(frame("notice"), qt(model_->metrics().noticeRect(true, false, false)));
  write(Source::claude, "b");
  model_->show("Copied");
  settle();
  ASSERT_EQ(model_->layout().bubbles.size(), 1u);
  EXPECT_EQ(frame("notice").y(), qt(model_->metrics().noticeRect(true, false, false)).y() + 34);
}

TEST_F(IslandRootViewTest, PausingTakesEverythingAwayInOneChangeAndResumingBringsItBack) {
  write(Source::claude, "a");
  write(Source::claude, "b");
  settle();
  ASSERT_TRUE(root_->presented("body"));
  prefs_.setPaused(true);
  model_->refresh(loop_.now());
  EXPECT_TRUE(root_->scene().elements.empty());
  // Still on screen, on their way out.
  const auto body = root_->presented("body");
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->leaving);
  loop_.advance(0.2);
  EXPECT_LT(root_->presented("body")->shown, 1);
  settle();
  EXPECT_TRUE(root_->presented().empty());
  EXPECT_EQ(qAlpha(render().pixel(320, 16)), 0);

  prefs_.setPaused(false);
  model_->refresh(loop_.now());
  ASSERT_TRUE(root_->presented("body"));
  EXPECT_EQ(root_->presented("body")->shown, 0) << "grows in from the top";
  settle();
  EXPECT_EQ(root_->presented("body")->shown, 1);
  EXPECT_EQ(root_->scene().elements.size(), 3u) << "orb, body and bubble";
}

TEST_F(IslandRootViewTest, ALeavingBubbleFadesOutWhileANewPrimaryCrossFadesIn) {
  write(Source::claude, "a");
  write(Source::claude, "b");
  settle();
  ASSERT_EQ(model_->layout().bubbles.size(), 1u);
  const IslandItem bubble = model_->layout().bubbles[0];
  const std::string primary = model_->layout().primary->id;
  const std::string bubbleKey = "bubble:" + bubble.id;
  const QRectF bubbleFrame = frame(bubbleKey);

  // The primary goes: the bubble's item takes its place and the bubble leaves where it was.
  std::filesystem::remove(SessionStore::fileURL(model_->layout().primary->record.source,
                                                model_->layout().primary->record.sessionID,
                                                TobriskPaths::sessionsDirectory()));
  monitor_.reload(loop_.now());
  model_->refresh(loop_.now());
  ASSERT_EQ(model_->layout().primary->id, bubble.id);
  ASSERT_NE(primary, bubble.id);
  loop_.advance(0.1);
  const auto leaving = root_->presented(bubbleKey);
  ASSERT_TRUE(leaving);
  EXPECT_TRUE(leaving->leaving);
  EXPECT_EQ(leaving->frame, bubbleFrame);
  EXPECT_GT(leaving->shown, 0);
  EXPECT_LT(leaving->shown, 1);
  const double fading = root_->bodyLook().contentOpacity;
  EXPECT_GT(fading, 0);
  EXPECT_LT(fading, 1);
  settle();
  EXPECT_FALSE(root_->presented(bubbleKey));
  EXPECT_EQ(root_->bodyLook().contentOpacity, 1);
  EXPECT_EQ(root_->scene().body->contentKey(), bubble.id);
}

TEST_F(IslandRootViewTest, TappingTheBodyTogglesThePinButNotTheIdleNotch) {
  settle();
  ASSERT_TRUE(model_->showsIdleNotch());
  ASSERT_TRUE(root_->presented("body"));
  click({320, 10});
  EXPECT_FALSE(model_->pinned());

  write(Source::claude, "a");
  settle();
  click({320, 10});
  EXPECT_TRUE(model_->pinned());
  click({320, 10}, Qt::RightButton);
  EXPECT_TRUE(model_->isExpanded());
}

TEST_F(IslandRootViewTest, TheGuideReplacesEverythingElseInTheNotchShape) {
  write(Source::claude, "a");
  settle();
  model_->showGuide(IslandModel::Guide(200));
  model_->refresh(loop_.now());
  settle();
  std::vector<Kind> kinds;
  for (const auto& element : root_->presented()) kinds.push_back(element.element.kind);
  EXPECT_EQ(kinds, std::vector<Kind>{Kind::guide});
  EXPECT_EQ(frame("guide"), qt(*model_->bodyRect()));
  EXPECT_EQ(qAlpha(render().pixel(320, 100)), 255);

  model_->endGuide();
  model_->refresh(loop_.now());
  ASSERT_TRUE(root_->presented("body"));
  EXPECT_EQ(root_->presented("body")->shown, 0);
  settle();
  EXPECT_FALSE(root_->presented("guide"));
}

// A guide on a real model for a home with two agents.
class IslandRootViewGuideTest : public IslandRootViewTest {
 protected:
  using Step = OnboardingModel::Step;

  IslandRootViewGuideTest() {
    for (const char* folder : {".claude", ".qwen"})
      std::filesystem::create_directories(world_.home() / folder);
    startGuide();
  }

  // A fresh guide for the agents the home has now, shown and settled.
  void startGuide() {
    guide_ = std::make_shared<OnboardingModel>(
        *world_.model_,
        OnboardingModel::Platform{
            world_.loop_, {world_.dir_.path() / "no-gh"}, [](std::string_view) { return false; }});
    model_->showGuide(guide_);
    model_->refresh(loop_.now());
    settle();
  }

  // The centre of a control of the page the guide takes clicks on now.
  QPointF control(const std::string& name) const {
    const std::optional<GuideBody> guide = root_->guideBody();
    if (!guide) return {};
    for (const GuideBody::Control& made : guide->layout(frame("guide")).controls)
      if (made.name == name) return made.rect.center();
    ADD_FAILURE() << "no control " << name;
    return {};
  }

  void key(int which) {
    QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier);
    QApplication::sendEvent(root_.get(), &press);
  }

  // A turn of the wheel over the guide; negative scrolls down.
  void wheel(int angle) {
    const QPointF at = frame("guide").center();
    QWheelEvent turn(at, at, QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(root_.get(), &turn);
  }
  double scroll() const { return root_->guideBody()->layout(frame("guide")).offset; }

  test::ScopedLanguage english_{AppLanguage::en};
  test::SettingsWorld world_;
  std::shared_ptr<OnboardingModel> guide_;
};

TEST_F(IslandRootViewGuideTest, AChangeOfPageCrossFadesTheOldPageOutAndTheNewOneIn) {
  const QImage before = render();
  click(control("Choose\u2026"));
  ASSERT_EQ(guide_->step(), Step::choose);
  // At the change only the summary shows, exactly as it was.
  IslandRootView::GuidePages pages = root_->guidePages();
  EXPECT_EQ(pages.leaving, Step::summary);
  EXPECT_EQ(pages.leavingShown, 1);
  EXPECT_EQ(pages.shown, 0);
  EXPECT_TRUE(before == render());
  EXPECT_TRUE(root_->animating());

  loop_.advance(NotchMotion::crossfade.settlingDuration() / 2);
  pages = root_->guidePages();
  EXPECT_EQ(pages.leaving, Step::summary);
  EXPECT_NEAR(pages.shown, 0.5, 0.05);
  EXPECT_NEAR(pages.leavingShown, 0.5, 0.05);

  loop_.advance(NotchMotion::crossfade.settlingDuration() / 2 + 1e-3);
  pages = root_->guidePages();
  EXPECT_EQ(pages.leaving, std::nullopt);
  EXPECT_EQ(pages.shown, 1);
  settle();  // and then nothing more is redrawn
  EXPECT_TRUE(root_->frameRequests().empty());

  // Back fades the choose page out the same way.
  click(control("Back"));
  ASSERT_EQ(guide_->step(), Step::summary);
  EXPECT_EQ(root_->guidePages().leaving, Step::choose);
  settle();
}

TEST_F(IslandRootViewGuideTest, ClicksAndReturnDuringTheFadeGoToTheNewPage) {
  click(control("Choose\u2026"));
  ASSERT_EQ(guide_->step(), Step::choose);
  // Back sits where the fading summary still shows Not now, which would end the guide.
  const QPointF back = control("Back");
  GuideBody summary = *root_->guideBody();
  summary.step = Step::summary;
  ASSERT_TRUE(summary.layout(frame("guide")).controls.front().rect.contains(back));
  click(back);
  EXPECT_TRUE(model_->guide());
  EXPECT_EQ(guide_->step(), Step::summary);
  // Going back at once leaves the summary shown as it was.
  EXPECT_EQ(root_->guidePages().shown, 1);
  EXPECT_EQ(root_->guidePages().leavingShown, 0);

  // A change in the middle of a fade fades out from where the page had got to.
  click(control("Choose\u2026"));
  loop_.advance(0.04);
  const double shown = root_->guidePages().shown;
  click(control("Qwen Code"));
  EXPECT_EQ(guide_->selected(), std::set<Source>{Source::claude});
  // Return presses the choose page's Connect, not the summary's Connect all.
  key(Qt::Key_Return);
  ASSERT_EQ(guide_->step(), Step::done);
  EXPECT_EQ(guide_->selected(), std::set<Source>{Source::claude});
  const IslandRootView::GuidePages pages = root_->guidePages();
  EXPECT_EQ(pages.leaving, Step::choose);
  EXPECT_DOUBLE_EQ(pages.leavingShown, shown);
  EXPECT_EQ(pages.shown, 0);
  // The done page's button takes the click at once.
  click(control("Done"));
  EXPECT_FALSE(model_->guide());
  model_->refresh(loop_.now());
  settle();
}

TEST_F(IslandRootViewGuideTest, EachPageScrollsFromItsTopAndThePageLeftFadesOutAsScrolled) {
  // A home with nine agents: the choose page's switches and the done page's lines overflow.
  for (const char* folder :
       {".codex", ".grok", ".commandcode", ".config/devin", ".copilot", ".pi", ".kimi"})
    std::filesystem::create_directories(world_.home() / folder);
  startGuide();
  click(control("Choose\u2026"));
  settle();
  const double chooseMost = root_->guideBody()->maxScroll(frame("guide"));
  ASSERT_GT(chooseMost, 30);
  wheel(-120);
  EXPECT_EQ(scroll(), 30);
  wheel(-120 * 100);
  EXPECT_EQ(scroll(), chooseMost);
  wheel(120 * 200);
  EXPECT_EQ(scroll(), 0);
  wheel(-120);

  // Connect: the choose page fades out as it was scrolled, the done page starts at its top.
  const QImage before = render();
  key(Qt::Key_Return);
  ASSERT_EQ(guide_->step(), Step::done);
  ASSERT_GE(guide_->results().size(), 10u);
  EXPECT_EQ(root_->guidePages().leavingShown, 1);
  EXPECT_TRUE(before == render());
  EXPECT_EQ(root_->guideBody()->scroll, 0);
  settle();

  const GuideBody::Layout top = root_->guideBody()->layout(frame("guide"));
  const double most = root_->guideBody()->maxScroll(frame("guide"));
  ASSERT_GT(most, 30);
  const QImage atTop = render();
  wheel(120);  // already at the top
  EXPECT_EQ(scroll(), 0);
  EXPECT_TRUE(atTop == render());
  wheel(-120);
  const GuideBody::Layout moved = root_->guideBody()->layout(frame("guide"));
  EXPECT_EQ(moved.offset, 30);
  // The second line's title moves up with the list.
  auto placed = [&](const GuideBody::Layout& page) {
    for (const GuideBody::Text& text : page.texts)
      if (text.text == guide_->results()[1].title) return text.rect.top();
    ADD_FAILURE() << "second line missing";
    return 0.0;
  };
  EXPECT_EQ(placed(moved), placed(top) - 30);
  EXPECT_FALSE(atTop == render());
  wheel(-120 * 100);
  EXPECT_EQ(scroll(), most);
  const QImage atEnd = render();
  wheel(-120);  // already at the end
  EXPECT_TRUE(atEnd == render());
  click(control("Done"));
  EXPECT_FALSE(model_->guide());
  model_->refresh(loop_.now());
  settle();
}

TEST_F(IslandRootViewGuideTest, ReduceMotionSwapsThePageAtOnce) {
  root_->setReduceMotion(true);
  click(control("Choose\u2026"));
  ASSERT_EQ(guide_->step(), Step::choose);
  const IslandRootView::GuidePages pages = root_->guidePages();
  EXPECT_EQ(pages.leaving, std::nullopt);
  EXPECT_EQ(pages.shown, 1);
  settle();
}

// With the island's actions: bubbles, the orb and the panes take clicks.
class IslandRootViewActionsTest : public IslandRootViewTest {
 protected:
  IslandRootViewActionsTest()
      : actions_(*model_, loop_,
                 IslandActions::Services{monitor_, services_, approvals_, updates_, prefs_, usage_,
                                         clipboard_, alerts_, workspace_},
                 IslandActions::Desktop{}) {
    root_->setActions(&actions_);
  }

  void release(const QPointF& point) {
    QMouseEvent up(QEvent::MouseButtonRelease, point, point, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(root_.get(), &up);
  }

  test::ScopedLanguage english_{AppLanguage::en};
  IslandActions actions_;
};

TEST_F(IslandRootViewActionsTest, BubblesDivideOnTheMotionTimingsAndThenStopRedrawing) {
  write(Source::claude, "a");
  settle();
  const std::size_t resting = loop_.pendingTimers();
  write(Source::claude, "b");
  ASSERT_EQ(model_->layout().bubbles.size(), 1u);
  const std::string key = "bubble:" + model_->layout().bubbles[0].id;
  auto bubble = [&] { return root_->bubbleView(*root_->presented(key)); };
  EXPECT_EQ(bubble().separation, 0);
  EXPECT_EQ(bubble().contentOpacity, 0);
  EXPECT_TRUE(root_->animating());
  // The whole panel redraws at 60 a second while it divides.
  const std::vector<FrameRequest> dividing = root_->frameRequests();
  ASSERT_EQ(dividing.size(), 1u);
  EXPECT_EQ(dividing[0].area, QRectF(root_->rect()));
  loop_.advance(0.2);
  EXPECT_GT(bubble().separation, 0);
  EXPECT_LT(bubble().separation, 1);
  EXPECT_EQ(bubble().contentOpacity, 0);
  EXPECT_TRUE(bubble().chrome(QRectF(0, 0, 150, 28)).frame().goo());
  loop_.advance(BubbleView::settledAfter(0) + 0.1);
  EXPECT_EQ(bubble().separation, 1);
  EXPECT_EQ(bubble().contentOpacity, 1);
  EXPECT_FALSE(root_->animating());
  // Settled, only the small moving parts ask for frames: the working marks, the running time.
  for (const FrameRequest& request : root_->frameRequests())
    EXPECT_LT(request.area.width() * request.area.height(), 640 * 440 / 10);
  EXPECT_EQ(loop_.pendingTimers(), resting);
}

TEST_F(IslandRootViewActionsTest, ReduceMotionShowsANewBubbleAtOnce) {
  root_->setReduceMotion(true);
  write(Source::claude, "a");
  write(Source::claude, "b");
  const std::string key = "bubble:" + model_->layout().bubbles[0].id;
  EXPECT_EQ(root_->bubbleView(*root_->presented(key)).separation, 1);
  EXPECT_EQ(root_->bubbleView(*root_->presented(key)).contentOpacity, 1);
}

TEST_F(IslandRootViewActionsTest, ClickingABubbleMakesItsItemPrimary) {
  write(Source::claude, "a");
  loop_.advance(1);
  write(Source::claude, "b");
  settle();
  ASSERT_EQ(model_->layout().bubbles.size(), 1u);
  const IslandItem clicked = model_->layout().bubbles[0];
  click(frame("bubble:" + clicked.id).center());
  ASSERT_TRUE(model_->layout().primary);
  EXPECT_EQ(model_->layout().primary->id, clicked.id);
}

TEST_F(IslandRootViewActionsTest, OrbArcLingersAfterThePointerLeavesAndAClickOpensSettings) {
  write(Source::claude, "a");
  settle();
  model_->setBodyHovered(true);
  EXPECT_TRUE(root_->orbState().arcPresent());
  loop_.advance(1);
  model_->setBodyHovered(false);
  loop_.advance(0.5);
  EXPECT_TRUE(root_->orbState().arcPresent());
  // Coming back within 0.9 s keeps it without a gap.
  model_->setBodyHovered(true);
  model_->setBodyHovered(false);
  loop_.advance(0.8);
  EXPECT_TRUE(root_->orbState().arcPresent());
  loop_.advance(0.2);
  EXPECT_FALSE(root_->orbState().arcPresent());

  int opened = 0;
  model_->onOpenSettings = [&] { ++opened; };
  const QPointF centre(model_->orb()->center.x, model_->orb()->center.y);
  click(centre);  // not revealed yet: the button is disabled
  release(centre);
  EXPECT_EQ(opened, 0);
  model_->setOrbRevealed(true);
  settle();
  click(centre);
  EXPECT_EQ(opened, 0);  // a click opens on release
  release(centre);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(root_->orbState().spin, 360);
  settle();
}

TEST_F(IslandRootViewActionsTest, AlertPaneButtonsActOnTheAlert) {
  AlertRequest request;
  request.title = "Backup done";
  request.level = AlertLevel::info;
  request.id = "backup";
  alerts_.post(request, loop_.now());
  model_->refresh(loop_.now());
  ASSERT_TRUE(model_->layout().primary);
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  ASSERT_TRUE(model_->isExpanded());
  const std::optional<DetailPane> pane = root_->pane();
  ASSERT_TRUE(pane);
  const auto* alert = std::get_if<AlertDetail>(&pane->pane);
  ASSERT_NE(alert, nullptr);
  const QRectF body = frame("body");
  const QRectF detail = root_->scene().body->detailRect(body);
  const std::vector<QRectF> buttons = alert->buttons().rects(alert->buttonRow(detail));
  ASSERT_EQ(buttons.size(), 1u);  // "Got it"
  click(buttons[0].center());
  EXPECT_TRUE(alerts_.entries().empty());
  EXPECT_FALSE(model_->pinned());
}

TEST_F(IslandRootViewActionsTest, EachBubbleIsOneAccessibleButtonThatPressesAndOpensWebLinks) {
  const std::pair<const char*, std::optional<std::string>> sessions[] = {
      {"a", std::nullopt}, {"b", "https://example.com/pull/7"}, {"c", "file:///etc/passwd"}};
  for (const auto& [id, link] : sessions) {
    SessionStore::update(Source::claude, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(Source::claude, id, std::string("/w/") + id,
                                                loop_.now());
                           made->state = SessionState::working;
                           made->updatedAt = loop_.now();
                           made->webURL = link;
                         });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
    loop_.advance(1);
  }
  settle();
  const std::vector<IslandItem> bubbles = model_->layout().bubbles;
  ASSERT_EQ(bubbles.size(), 2u);

  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(root_.get());
  ASSERT_NE(root, nullptr);
  // The bubbles come last, after the orb and the body.
  ASSERT_GE(root->childCount(), 2);
  const std::vector<QAccessibleInterface*> buttons = {root->child(root->childCount() - 2),
                                                      root->child(root->childCount() - 1)};
  for (QAccessibleInterface* button : buttons) {
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(bubbles[i].id);
    EXPECT_EQ(buttons[i]->text(QAccessible::Name).toStdString(),
              Labels::accessibility(bubbles[i]));
    EXPECT_EQ(buttons[i]->childCount(), 0);
    EXPECT_EQ(buttons[i]->parent(), root);
    EXPECT_EQ(root->indexOfChild(buttons[i]), root->childCount() - 2 + static_cast<int>(i));
    const QRect local = frame("bubble:" + bubbles[i].id).toAlignedRect();
    EXPECT_EQ(buttons[i]->rect(), QRect(root_->mapToGlobal(local.topLeft()), local.size()));
    EXPECT_EQ(root->childAt(buttons[i]->rect().center().x(), buttons[i]->rect().center().y()),
              buttons[i]);
    ASSERT_NE(buttons[i]->actionInterface(), nullptr);
    EXPECT_EQ(buttons[i]->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Open in browser"}));
  }

  // Only an http or https link opens; the file link and the missing one do nothing.
  for (QAccessibleInterface* button : buttons) button->actionInterface()->doAction("Open in browser");
  EXPECT_EQ(workspace_.links, std::vector<std::string>{"https://example.com/pull/7"});

  // Pressing does what a click does: the bubble's item becomes primary.
  const std::string pressed = bubbles[1].id;
  buttons[1]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(model_->layout().primary);
  EXPECT_EQ(model_->layout().primary->id, pressed);
  settle();
  // The bubble that left is no longer a valid element; the one that took its place is.
  EXPECT_FALSE(buttons[1]->isValid());
  EXPECT_TRUE(buttons[0]->isValid());
  std::vector<std::string> valid;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (child && child->isValid()) valid.push_back(child->text(QAccessible::Name).toStdString());
  }
  ASSERT_EQ(model_->layout().bubbles.size(), 2u);
  for (const IslandItem& bubble : model_->layout().bubbles)
    EXPECT_EQ(std::count(valid.begin(), valid.end(), Labels::accessibility(bubble)), 1);
}

}  // namespace
}  // namespace tobrisk
