#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Qt's platform accessibility, which these tests switch on themselves.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "IslandHarness.h"
#include "LineClient.h"
#include "ScopedLanguage.h"
#include "SettingsWorld.h"
#include "island/Labels.h"
#include "island/views/IslandRootView.h"
#include "island/views/PixelProgress.h"
#include "settings/OnboardingModel.h"

namespace tobrisk {
namespace {

using test::LineClient;

QString press() { return QAccessibleActionInterface::pressAction(); }

std::string name(QAccessibleInterface* element) {
  return element->text(QAccessible::Name).toStdString();
}

std::vector<std::string> names(QAccessibleInterface* parent) {
  std::vector<std::string> result;
  for (int i = 0; i < parent->childCount(); ++i) result.push_back(name(parent->child(i)));
  return result;
}

// The root view as assistive tools reach it, with the app's actions: decisions go to the
// approval server over its real socket.
class IslandAccessibilityTest : public ::testing::Test, protected test::IslandHarness {
 protected:
  explicit IslandAccessibilityTest(IslandMetrics metrics = standardMetrics())
      : test::IslandHarness(metrics) {
    approvals_.start();
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    root_->setActions(actions_.get());
    model_->onLayoutChange = [this] { root_->modelChanged(); };
    approvals_.onChange = [this] { root_->modelChanged(); };
  }
  ~IslandAccessibilityTest() override { root_->setActions(nullptr); }

  std::unique_ptr<LineClient> request(std::optional<std::vector<Question>> questions = {}) {
    auto client = holdRequest("npm test", std::move(questions));
    settle();
    return client;
  }

  // Lets the socket answer and every animation settle.
  void settle() {
    pumpSockets();
    loop_.advance(NotchMotion::unfold.settlingDuration() + 1);
  }

  void click(const QPointF& point) {
    QMouseEvent down(QEvent::MouseButtonPress, point, root_->mapToGlobal(point), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root_.get(), &down);
  }

  // The first-run guide for a home with Claude Code, shown and settled.
  std::shared_ptr<OnboardingModel> showGuide(test::SettingsWorld& world) {
    std::filesystem::create_directories(world.home() / ".claude");
    auto guide = std::make_shared<OnboardingModel>(
        *world.model_,
        OnboardingModel::Platform{
            world.loop_, {world.dir_.path() / "no-gh"}, [](std::string_view) { return false; }});
    model_->showGuide(IslandModel::Guide(guide));
    settle();
    return guide;
  }

  QAccessibleInterface* tree() const { return QAccessible::queryAccessibleInterface(root_.get()); }

  // The root's child drawn at the element's frame.
  QAccessibleInterface* at(const QRectF& frame) const {
    const QRect local = frame.toAlignedRect();
    const QRect global(root_->mapToGlobal(local.topLeft()), local.size());
    for (int i = 0; i < tree()->childCount(); ++i) {
      QAccessibleInterface* child = tree()->child(i);
      if (child && child->rect() == global) return child;
    }
    return nullptr;
  }
  QAccessibleInterface* body() const {
    const std::optional<IslandRootView::Presented> drawn = root_->presented("body");
    return drawn ? at(drawn->frame) : nullptr;
  }

  static QAccessibleInterface* named(QAccessibleInterface* parent, const std::string& wanted) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
      QAccessibleInterface* child = parent->child(i);
      if (child && name(child) == wanted) return child;
    }
    return nullptr;
  }

  test::ScopedLanguage english_{AppLanguage::en};
  std::unique_ptr<IslandRootView> root_;
};

// A screen without a notch, where the idle island shows.
class IdleIslandAccessibilityTest : public IslandAccessibilityTest {
 protected:
  IdleIslandAccessibilityTest() : IslandAccessibilityTest(flat()) {}
  static IslandMetrics flat() {
    IslandMetrics made = standardMetrics();
    made.hasNotch = false;
    return made;
  }
};

// What listening tools hear of the island's elements. Offscreen no tool can switch Qt's
// accessibility on, so, as Qt's own tests do, it is switched on through the platform, and the
// events are caught here instead of going to it.
class HeardEvents {
 public:
  struct Heard {
    QAccessible::Event type;
    QAccessible::Id id = 0;
    bool live = false;  // its interface existed and was valid as the event went out
    std::string name;
    QAccessible::Id parent = 0;
    QAccessible::State changed;  // a StateChanged event's
    QVariant value;              // a ValueChanged event's
  };

  HeardEvents() {
    listening_ = this;
    previous_ = QAccessible::installUpdateHandler(&hear);
    platform()->setActive(true);
  }
  ~HeardEvents() {
    platform()->setActive(false);
    QAccessible::installUpdateHandler(previous_);
    listening_ = nullptr;
  }
  HeardEvents(const HeardEvents&) = delete;
  HeardEvents& operator=(const HeardEvents&) = delete;

  // The island's elements' events (the view's own widgets are Qt's to tell).
  std::vector<Heard> heard;
  std::vector<Heard> of(QAccessible::Event type) const {
    std::vector<Heard> result;
    std::copy_if(heard.begin(), heard.end(), std::back_inserter(result),
                 [type](const Heard& h) { return h.type == type; });
    return result;
  }

 private:
  static QPlatformAccessibility* platform() {
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
  }
  static void hear(QAccessibleEvent* event) {
    if (!listening_ || event->object()) return;
    Heard heard{event->type(), event->uniqueId(), false, {}, 0, {}, {}};
    // As a tool's bridge does: the element is found by its id, asked its name and its parent.
    if (QAccessibleInterface* element = event->accessibleInterface()) {
      heard.live = element->isValid();
      heard.name = element->text(QAccessible::Name).toStdString();
      if (QAccessibleInterface* parent = element->parent())
        heard.parent = QAccessible::uniqueId(parent);
    }
    if (event->type() == QAccessible::StateChanged)
      heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (event->type() == QAccessible::ValueChanged)
      heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    listening_->heard.push_back(std::move(heard));
  }

  static inline HeardEvents* listening_ = nullptr;
  QAccessible::UpdateHandler previous_ = nullptr;
};

// The island with a tool listening.
class IslandAccessibilityEventsTest : public IslandAccessibilityTest {
 protected:
  // Every event named an element that was there.
  void expectAllLive() const {
    for (const HeardEvents::Heard& h : events_.heard) {
      SCOPED_TRACE(h.name);
      EXPECT_TRUE(h.live) << "event " << h.type << " for a gone element";
    }
  }
  HeardEvents events_;
};

TEST_F(IdleIslandAccessibilityTest, TheBodyIsNamedByItsItemElseTheNoticeElseIdle) {
  struct Case {
    const char* name;
    bool notice, item;
    AppLanguage language;
    std::string label;  // empty: the item's spoken text
  };
  const Case cases[] = {
      {"idle", false, false, AppLanguage::en, "Tobrisk, idle"},
      {"idle, translated", false, false, AppLanguage::zh, "Tobrisk，空闲"},
      {"notice only", true, false, AppLanguage::en, "Copied"},
      {"item and notice", true, true, AppLanguage::en, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    english_.set(c.language);
    if (c.notice) model_->show("Copied");
    if (c.item) write(Source::claude, "a");
    settle();
    QAccessibleInterface* found = body();
    ASSERT_NE(found, nullptr);
    const std::string label = c.item ? Labels::accessibility(*model_->layout().primary) : c.label;
    EXPECT_EQ(name(found), label);
    EXPECT_EQ(found->role(), QAccessible::Button);
    EXPECT_FALSE(found->state().disabled);
    EXPECT_EQ(found->parent(), tree());
    EXPECT_EQ(tree()->child(tree()->indexOfChild(found)), found);
    EXPECT_EQ(tree()->childAt(found->rect().center().x(), found->rect().top() + 2), found);
    EXPECT_EQ(found->actionInterface()->actionNames(), QStringList{press()});
    EXPECT_EQ(found->childCount(), 0);  // collapsed: nothing inside
  }
}

TEST_F(IslandAccessibilityTest, PressingTheBodyDoesWhatAClickOnItDoes) {
  // With only a notice there is nothing to pin, by press or by click.
  model_->show("Copied");
  settle();
  ASSERT_NE(body(), nullptr);
  body()->actionInterface()->doAction(press());
  click(root_->presented("body")->frame.center());
  EXPECT_FALSE(model_->pinned());

  write(Source::claude, "a");
  settle();
  QAccessibleInterface* found = body();
  ASSERT_NE(found, nullptr);
  found->actionInterface()->doAction(press());
  EXPECT_TRUE(model_->pinned());
  settle();
  // The same element, grown to show the detail, and a click on the row toggles back.
  EXPECT_EQ(body(), found);
  EXPECT_EQ(found->rect().height(), static_cast<int>(root_->presented("body")->frame.height()));
  const QRectF frame = root_->presented("body")->frame;
  click({frame.center().x(), frame.top() + 10});
  EXPECT_FALSE(model_->pinned());
}

TEST_F(IslandAccessibilityTest, ApprovalButtonsAreTheBodysChildrenAndPressLikeClicks) {
  auto relay = request();
  ASSERT_TRUE(model_->isExpanded());
  QAccessibleInterface* island = body();
  ASSERT_NE(island, nullptr);
  EXPECT_EQ(names(island), (std::vector<std::string>{"Terminal", "Deny", "Always allow", "Allow"}));
  const std::vector<DetailControl> controls = root_->detailControls();
  ASSERT_EQ(controls.size(), 4u);
  for (int i = 0; i < island->childCount(); ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* button = island->child(i);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->parent(), island);
    EXPECT_EQ(island->indexOfChild(button), i);
    EXPECT_EQ(button->childCount(), 0);
    EXPECT_FALSE(button->state().disabled);
    const QRect local = controls[static_cast<std::size_t>(i)].shape.boundingRect().toAlignedRect();
    EXPECT_EQ(button->rect(), QRect(root_->mapToGlobal(local.topLeft()), local.size()));
    EXPECT_EQ(island->childAt(button->rect().center().x(), button->rect().center().y()), button);
    EXPECT_EQ(button->actionInterface()->actionNames(), QStringList{press()});
  }
  // Asked again, each is the same element.
  EXPECT_EQ(named(body(), "Deny"), island->child(1));

  const bool pinned = model_->pinned();
  QAccessibleInterface* deny = named(island, "Deny");
  deny->actionInterface()->doAction(press());
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"deny\"}\n");
  EXPECT_EQ(model_->pinned(), pinned);
  // The answered request's buttons are gone, and so are their elements.
  EXPECT_FALSE(deny->isValid());
  EXPECT_EQ(named(body(), "Allow"), nullptr);
}

TEST_F(IslandAccessibilityTest, QuestionRowsReportTheirChoiceAndDisabledButtonsDoNothing) {
  auto relay = request(std::vector<Question>{
      {"Which?",
       "Q",
       {{"Red", ""}, {"A long option label that the row cuts short when drawn", ""}},
       true}});
  QAccessibleInterface* island = body();
  ASSERT_NE(island, nullptr);
  EXPECT_EQ(names(island), (std::vector<std::string>{
                               "Red", "A long option label that the row cuts short when drawn",
                               "Terminal", "Other\u2026", "Done"}));
  QAccessibleInterface* red = named(island, "Red");
  ASSERT_NE(red, nullptr);
  EXPECT_TRUE(red->state().checkable);
  EXPECT_FALSE(red->state().checked);
  QAccessibleInterface* done = named(island, "Done");
  EXPECT_TRUE(done->state().disabled);
  EXPECT_TRUE(done->actionInterface()->actionNames().isEmpty());
  done->actionInterface()->doAction(press());
  settle();
  EXPECT_EQ(relay->received(), "");

  red->actionInterface()->doAction(press());
  EXPECT_TRUE(red->state().checked);
  EXPECT_FALSE(done->state().disabled);

  // Other… opens the field and offers Send and Cancel in its place.
  named(island, "Other\u2026")->actionInterface()->doAction(press());
  ASSERT_NE(root_->textField(), nullptr);
  EXPECT_EQ(names(island), (std::vector<std::string>{
                               "Red", "A long option label that the row cuts short when drawn",
                               "Send", "Terminal", "Cancel", "Done"}));
  named(island, "Cancel")->actionInterface()->doAction(press());
  EXPECT_EQ(root_->textField(), nullptr);

  done->actionInterface()->doAction(press());
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"allow\",\"answers\":[\"Red\"]}\n");
}

TEST_F(IslandAccessibilityTest, TheActionRowNamesTheBrowserButtonAndOpensOnlyWebLinks) {
  write(Source::claude, "a", [](SessionRecord& record) {
    record.state = SessionState::done;
    record.webURL = "https://example.com/pull/7";
  });
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  ASSERT_TRUE(model_->isExpanded());
  QAccessibleInterface* island = body();
  ASSERT_NE(island, nullptr);
  QAccessibleInterface* browser = named(island, "Open in browser");
  ASSERT_NE(browser, nullptr);
  EXPECT_NE(named(island, "Dismiss"), nullptr);
  browser->actionInterface()->doAction(press());
  EXPECT_EQ(workspace_.links, std::vector<std::string>{"https://example.com/pull/7"});
}

TEST_F(IslandAccessibilityTest, APanesButtonsAreNamedByTheirTitlesAndActOnThePane) {
  AlertRequest request;
  request.title = "Backup done";
  request.level = AlertLevel::info;
  request.id = "backup";
  alerts_.post(request, loop_.now());
  model_->refresh(loop_.now());
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  ASSERT_NE(body(), nullptr);
  ASSERT_EQ(names(body()), std::vector<std::string>{"Got it"});
  body()->child(0)->actionInterface()->doAction(press());
  EXPECT_TRUE(alerts_.entries().empty());
}

TEST_F(IslandAccessibilityTest, AChangedFileRowIsReadAsItShowsWithBothCounts) {
  ChangeSet set;
  set.files = {{"src/a.cpp", std::nullopt, 3, 1, false},
               {"logo.png", std::nullopt, 0, 0, true},
               {"new.h", "old.h", 2, 0, false}};
  const DetailPane pane{ChangesDetail{IslandItem{}, set}};
  std::vector<std::string> shown;
  for (const DetailControl& control : pane.controls(QRectF(0, 0, 400, 300), actions_.get()))
    shown.push_back(control.name);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "src/a.cpp, 3 lines added, 1 removed", "logo.png, binary",
                       "old.h \u2192 new.h, 2 lines added, 0 removed", "Dismiss", "Open diff"}));
}

TEST_F(IslandAccessibilityTest, TheOrbIsASettingsButtonEnabledOnlyWhileRevealed) {
  write(Source::claude, "a");
  settle();
  int opened = 0;
  model_->onOpenSettings = [&] { ++opened; };
  QAccessibleInterface* orb = named(tree(), "Settings\u2026");
  ASSERT_NE(orb, nullptr);
  EXPECT_EQ(orb->role(), QAccessible::Button);
  const IslandMetrics::Orb place = *model_->orb();
  EXPECT_EQ(orb->rect().size(), QSize(30, 30));
  EXPECT_TRUE(
      QRectF(orb->rect()).contains(root_->mapToGlobal(QPointF(place.center.x, place.center.y))));
  EXPECT_TRUE(orb->state().disabled);
  orb->actionInterface()->doAction(press());
  EXPECT_EQ(opened, 0);

  model_->setOrbRevealed(true);
  settle();
  EXPECT_FALSE(orb->state().disabled);
  orb->actionInterface()->doAction(press());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(root_->orbState().spin, 360);  // the gear turns as for a click
}

TEST_F(IslandAccessibilityTest, TheChipCountsTheHiddenSessionsAndOpensTheirRows) {
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
    write(Source::claude, id);
    loop_.advance(1);
  }
  settle();
  ASSERT_EQ(model_->layout().overflow.size(), 2u);
  QAccessibleInterface* chip = named(tree(), "2 more sessions");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->role(), QAccessible::Button);
  EXPECT_EQ(at(root_->presented("chip")->frame), chip);
  chip->actionInterface()->doAction(press());
  settle();
  EXPECT_TRUE(model_->showOverflow());
  EXPECT_EQ(name(chip), "Hide more sessions");
  for (const IslandItem& row : model_->layout().overflow) {
    SCOPED_TRACE(row.id);
    QAccessibleInterface* shown = named(tree(), Labels::accessibility(row));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::Button);
  }
}

TEST_F(IslandAccessibilityTest, TheDownloadProgressIsOneElementWithAPercentValue) {
  updates_.preview("Notes");
  model_->refresh(loop_.now());
  model_->revealUpdate();
  settle();
  ASSERT_NE(body(), nullptr);
  EXPECT_EQ(named(body(), "Download progress"), nullptr);  // offered, not downloading yet
  updates_.download();
  model_->refresh(loop_.now());
  while (updates_.progress() < 0.3 && updates_.phase() == UpdateModel::Phase::downloading)
    loop_.advance(0.05);
  model_->refresh(loop_.now());
  ASSERT_EQ(updates_.phase(), UpdateModel::Phase::downloading);
  QAccessibleInterface* bar = named(body(), "Download progress");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
  EXPECT_EQ(bar->childCount(), 0);
  EXPECT_EQ(bar->text(QAccessible::Value).toStdString(),
            (PixelProgress{updates_.progress(), {}}).accessibleValue());
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_EQ(bar->valueInterface()->currentValue().toDouble(),
            std::round(updates_.progress() * 100));
  EXPECT_TRUE(bar->actionInterface()->actionNames().isEmpty());
  EXPECT_NE(named(body(), "Cancel"), nullptr);
}

TEST_F(IslandAccessibilityTest, TheGuideIsOneGroupOfItsButtonsAndSwitches) {
  test::SettingsWorld world;
  auto guide = showGuide(world);
  QAccessibleInterface* group = named(tree(), "Welcome to Tobrisk");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->rect().size(), root_->presented("guide")->frame.toAlignedRect().size());
  EXPECT_EQ(names(group), (std::vector<std::string>{"Not now", "Choose…", "Connect"}));

  named(group, "Choose…")->actionInterface()->doAction(press());
  ASSERT_EQ(guide->step(), OnboardingModel::Step::choose);
  // While the summary still fades out, only the choose page's controls are there.
  ASSERT_EQ(root_->guidePages().leaving, OnboardingModel::Step::summary);
  EXPECT_EQ(named(group, "Not now"), nullptr);
  EXPECT_NE(named(group, "Back"), nullptr);
  QAccessibleInterface* toggle = nullptr;
  for (int i = 0; i < group->childCount(); ++i) {
    QAccessibleInterface* child = group->child(i);
    if (child->role() == QAccessible::CheckBox && !child->state().disabled) toggle = child;
  }
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->state().checkable);
  const bool on = toggle->state().checked;
  toggle->actionInterface()->doAction(press());
  EXPECT_NE(toggle->state().checked, on);

  named(group, "Back")->actionInterface()->doAction(press());
  EXPECT_EQ(guide->step(), OnboardingModel::Step::summary);
  model_->endGuide();
  settle();
  EXPECT_EQ(named(tree(), "Welcome to Tobrisk"), nullptr);
}

TEST_F(IslandAccessibilityEventsTest, ARequestsButtonsAreToldAsTheyComeAndGo) {
  write(Source::claude, "s");
  settle();
  QAccessibleInterface* island = body();
  ASSERT_NE(island, nullptr);
  const QAccessible::Id bodyID = QAccessible::uniqueId(island);
  events_.heard.clear();

  auto relay = request();
  ASSERT_TRUE(model_->isExpanded());
  std::vector<std::string> created;
  std::set<QAccessible::Id> buttons;
  for (const HeardEvents::Heard& h : events_.of(QAccessible::ObjectCreated)) {
    if (h.parent != bodyID) continue;
    created.push_back(h.name);
    buttons.insert(h.id);
  }
  EXPECT_EQ(created, (std::vector<std::string>{"Terminal", "Deny", "Always allow", "Allow"}));
  // The body was kept and renamed after the waiting item.
  const std::vector<HeardEvents::Heard> renamed = events_.of(QAccessible::NameChanged);
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].id, bodyID);
  EXPECT_EQ(renamed[0].name, Labels::accessibility(*model_->layout().primary));
  EXPECT_TRUE(events_.of(QAccessible::ObjectDestroyed).empty());
  expectAllLive();

  events_.heard.clear();
  named(body(), "Deny")->actionInterface()->doAction(press());
  settle();
  EXPECT_EQ(relay->received(), "{\"decision\":\"deny\"}\n");
  // Each went once, told while it could still be asked its name and its parent, then given back.
  std::multiset<QAccessible::Id> gone;
  for (const HeardEvents::Heard& h : events_.of(QAccessible::ObjectDestroyed)) {
    if (!buttons.count(h.id)) continue;
    gone.insert(h.id);
    EXPECT_EQ(h.parent, bodyID);
    EXPECT_FALSE(h.name.empty());
  }
  EXPECT_EQ(gone, std::multiset<QAccessible::Id>(buttons.begin(), buttons.end()));
  for (const QAccessible::Id id : buttons) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
  expectAllLive();
  EXPECT_EQ(QAccessible::accessibleInterface(bodyID), body());
}

TEST_F(IslandAccessibilityEventsTest, AGroupGoesAfterItsContentsWhichStillNameIt) {
  test::SettingsWorld world;
  auto guide = showGuide(world);
  QAccessibleInterface* group = named(tree(), "Welcome to Tobrisk");
  ASSERT_NE(group, nullptr);
  const QAccessible::Id groupID = QAccessible::uniqueId(group);
  std::set<QAccessible::Id> controls;
  for (int i = 0; i < group->childCount(); ++i)
    controls.insert(QAccessible::uniqueId(group->child(i)));
  ASSERT_EQ(controls.size(), 3u);
  events_.heard.clear();

  model_->endGuide();
  settle();
  std::set<QAccessible::Id> gone;
  bool groupGone = false;
  for (const HeardEvents::Heard& h : events_.of(QAccessible::ObjectDestroyed)) {
    if (h.id == groupID) {
      groupGone = true;
    } else if (controls.count(h.id)) {
      EXPECT_FALSE(groupGone) << h.name << " went after its group";
      EXPECT_EQ(h.parent, groupID) << h.name;
      gone.insert(h.id);
    }
  }
  EXPECT_TRUE(groupGone);
  EXPECT_EQ(gone, controls);
  expectAllLive();
  EXPECT_EQ(QAccessible::accessibleInterface(groupID), nullptr);
}

TEST_F(IslandAccessibilityEventsTest, AStillIslandTellsNothingOverManyFrames) {
  auto relay = request();
  write(Source::claude, "w");  // its bubble's dots keep the island drawing
  settle();
  ASSERT_FALSE(root_->frameRequests().empty());
  events_.heard.clear();
  for (int frame = 0; frame < 240; ++frame) {
    loop_.advance(1.0 / 60);
    (void)root_->grab();
  }
  EXPECT_TRUE(events_.heard.empty()) << events_.heard.size() << " events, the first "
                                     << events_.heard[0].type << " for " << events_.heard[0].name;
}

TEST_F(IslandAccessibilityEventsTest, AChoiceAndTheButtonItEnablesTellTheirNewStates) {
  auto relay = request(std::vector<Question>{{"Which?", "Q", {{"Red", ""}, {"Blue", ""}}, true}});
  QAccessibleInterface* red = named(body(), "Red");
  QAccessibleInterface* done = named(body(), "Done");
  ASSERT_NE(red, nullptr);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->state().disabled);
  events_.heard.clear();

  red->actionInterface()->doAction(press());
  const std::vector<HeardEvents::Heard> changed = events_.of(QAccessible::StateChanged);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].id, QAccessible::uniqueId(red));
  EXPECT_TRUE(changed[0].changed.checked);
  EXPECT_FALSE(changed[0].changed.disabled);
  EXPECT_EQ(changed[1].id, QAccessible::uniqueId(done));
  EXPECT_TRUE(changed[1].changed.disabled);
  EXPECT_FALSE(changed[1].changed.checked);
  EXPECT_TRUE(events_.of(QAccessible::NameChanged).empty());
  expectAllLive();
}

TEST_F(IslandAccessibilityEventsTest, TheDownloadPercentIsToldAsAValueChange) {
  updates_.preview("Notes");
  model_->refresh(loop_.now());
  model_->revealUpdate();
  settle();
  updates_.download();
  model_->refresh(loop_.now());
  QAccessibleInterface* bar = named(body(), "Download progress");
  ASSERT_NE(bar, nullptr);
  const QAccessible::Id barID = QAccessible::uniqueId(bar);
  events_.heard.clear();

  double last = bar->valueInterface()->currentValue().toDouble();
  std::vector<double> percents;
  while (updates_.progress() < 0.6 && updates_.phase() == UpdateModel::Phase::downloading) {
    loop_.advance(0.05);
    model_->refresh(loop_.now());
    if (const double percent = std::round(updates_.progress() * 100); percent != last)
      percents.push_back(last = percent);
    // Refreshed again without a change, it tells nothing.
    model_->refresh(loop_.now());
  }
  ASSERT_EQ(updates_.phase(), UpdateModel::Phase::downloading);
  ASSERT_GE(percents.size(), 2u);
  std::vector<double> told;
  for (const HeardEvents::Heard& h : events_.of(QAccessible::ValueChanged)) {
    EXPECT_EQ(h.id, barID);
    told.push_back(h.value.toDouble());
  }
  // Each new percent once, in order, the last the one shown now.
  EXPECT_EQ(std::adjacent_find(told.begin(), told.end(), std::greater_equal<>()), told.end());
  for (const double percent : percents)
    EXPECT_NE(std::find(told.begin(), told.end(), percent), told.end()) << percent;
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), bar->valueInterface()->currentValue().toDouble());
  EXPECT_TRUE(events_.of(QAccessible::ObjectCreated).empty());
  expectAllLive();
}

TEST_F(IslandAccessibilityTest, HandlesOutliveTheViewWithoutDangling) {
  write(Source::claude, "a");
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  QAccessibleInterface* island = body();
  ASSERT_NE(island, nullptr);
  const QAccessible::Id id = QAccessible::uniqueId(island);
  root_->setActions(nullptr);
  root_.reset();
  // The view's interfaces went with it.
  EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
  root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
}

}  // namespace
}  // namespace tobrisk
