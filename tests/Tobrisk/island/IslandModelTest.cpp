#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "session/SessionStore.h"
#include "IslandSources.h"
#include "TestSupport.h"
#include "session/TobriskPaths.h"
#include "island/IslandModel.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

SessionRecord record(Source source, const std::string& id, std::optional<std::string> tool = {}) {
  SessionRecord made(source, id, "/w/" + id, 1'700'000'000.0);
  made.state = SessionState::working;
  made.tool = std::move(tool);
  return made;
}

std::vector<std::string> keys(const std::vector<SessionRecord>& records) {
  std::vector<std::string> result;
  for (const SessionRecord& item : records) result.push_back(item.key());
  return result;
}

TEST(IslandModelMerge, BaseListsFollowTheirSourceSwitchesAndTheFourKindsTheirOwn) {
  const std::vector<SessionRecord> sessions = {record(Source::claude, "c"),
                                               record(Source::codex, "x")};
  const std::vector<SessionRecord> services = {record(Source::service, "s")};
  const std::vector<SessionRecord> git = {record(Source::git, "g")};
  const std::vector<SessionRecord> updates = {record(Source::update, "u")};
  const std::vector<SessionRecord> changes = {record(Source::git, "ch", "Changes")};
  const std::vector<SessionRecord> usage = {record(Source::git, "us", "Usage")};
  const std::vector<SessionRecord> clipboard = {record(Source::git, "cb", "Clipboard")};
  const std::vector<SessionRecord> alerts = {record(Source::git, "al", "Alert")};
  const std::vector<SessionRecord> none;
  const std::vector<SessionRecord>* const base[] = {&sessions, &services, &git,    &none,
                                                    &none,     &none,     &updates};

  struct Case {
    const char* name;
    std::function<void(Preferences&)> set;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"defaults: clipboard off",
       [](Preferences&) {},
       {"claude-c", "codex-x", "service-s", "git-g", "update-u", "git-ch", "git-us", "git-al"}},
      {"an agent and git off: the kinds still show, updates always",
       [](Preferences& p) {
         p.setCodexEnabled(false);
         p.setGitEnabled(false);
         p.setClipboardContext(true);
       },
       {"claude-c", "service-s", "update-u", "git-ch", "git-us", "git-cb", "git-al"}},
      {"every kind off",
       [](Preferences& p) {
         p.setServiceEnabled(false);
         p.setChangeSummary(false);
         p.setUsageAlerts(false);
         p.setExternalPush(false);
       },
       {"claude-c", "codex-x", "git-g", "update-u"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    Preferences prefs(dir.path() / "settings.json");
    c.set(prefs);
    EXPECT_EQ(keys(IslandModel::merged(prefs, base, changes, usage, clipboard, alerts)), c.keys);
  }
}

// The model over real sources: records reach it as the relay writes them, through the session
// monitor's folder, and alerts through the alert server.
class IslandModelTest : public ::testing::Test, protected test::IslandSources {
 protected:
  IslandModelTest() {
    model_ = makeModel(metrics(false));
    model_->onLayoutChange = [this] { ++layoutChanges_; };
    observation_ = model_->observe([this] { ++notifications_; });
  }

  static IslandMetrics metrics(bool hasNotch) {
    IslandMetrics made;
    made.hasNotch = hasNotch;
    made.notchWidth = 200;
    made.notchHeight = 32;
    return made;
  }

  // Writes a record as the relay does, `age` seconds into its state, and refreshes.
  void write(Source source, const std::string& id, SessionState state, double age = 0,
             std::optional<std::string> tool = {}) {
    SessionStore::update(source, id, TobriskPaths::sessionsDirectory(),
                         [&](std::optional<SessionRecord>& made) {
                           made = SessionRecord(source, id, "/w/" + id, loop_.now() - age);
                           made->state = state;
                           made->tool = tool;
                           made->updatedAt = loop_.now();
                         });
    reload();
  }
  void remove(Source source, const std::string& id) {
    fs::remove(SessionStore::fileURL(source, id, TobriskPaths::sessionsDirectory()));
    reload();
  }
  void reload() {
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }
  std::string primaryKey() const {
    const auto& primary = model_->layout().primary;
    return primary ? primary->record.key() : "";
  }

  std::unique_ptr<IslandModel> model_;
  Cancellable observation_;
  int layoutChanges_ = 0;
  int notifications_ = 0;
};

TEST_F(IslandModelTest, AttentionStatesAreMarkedAnnouncedOncePerStateFromTheFirstRefreshOn) {
  write(Source::claude, "a", SessionState::awaiting);
  ASSERT_EQ(primaryKey(), "claude-a");
  const std::string first = Scheduler::ackKey(model_->layout().primary->record);
  EXPECT_TRUE(model_->hasReadOnce());
  EXPECT_EQ(model_->announced(), std::set<std::string>{first});

  loop_.advance(2);
  write(Source::claude, "a", SessionState::working);
  write(Source::claude, "b", SessionState::failed);
  loop_.advance(2);
  write(Source::claude, "a", SessionState::awaiting);
  std::set<std::string> expected = {first};
  for (const IslandItem* item : {&*model_->layout().primary, &model_->layout().bubbles.at(0)})
    expected.insert(Scheduler::ackKey(item->record));
  EXPECT_EQ(model_->announced().size(), 3u);
  EXPECT_EQ(model_->announced(), expected);
}

TEST_F(IslandModelTest, RefreshCallsThePanelEveryTimeButNotifiesOnlyOnChange) {
  write(Source::claude, "a", SessionState::working);
  const int changes = layoutChanges_;
  const int notifications = notifications_;
  model_->refresh(loop_.now());
  EXPECT_EQ(layoutChanges_, changes + 1);
  EXPECT_EQ(notifications_, notifications);
  EXPECT_EQ(model_->lastRefresh(), loop_.now());
}

TEST_F(IslandModelTest, LosingThePrimaryOrTheOverflowResetsWhatDependedOnThem) {
  for (const char* id : {"a", "b", "c", "d", "e"}) write(Source::claude, id, SessionState::working);
  ASSERT_EQ(model_->layout().bubbles.size(), 3u);
  ASSERT_EQ(model_->layout().overflow.size(), 1u);
  model_->setShowOverflow(true);
  model_->setPinned(true);
  model_->setHovering(true);

  // The overflow empties while bubbles remain: only the list closes.
  remove(Source::claude, "e");
  EXPECT_FALSE(model_->showOverflow());
  EXPECT_TRUE(model_->pinned());
  EXPECT_TRUE(model_->hovering());

  for (const char* id : {"a", "b", "c", "d"}) remove(Source::claude, id);
  EXPECT_TRUE(model_->layout().isEmpty());
  EXPECT_FALSE(model_->pinned());
  EXPECT_FALSE(model_->hovering());
}

TEST_F(IslandModelTest, SwitchedOffSourcesAndAlertsVanishAtTheNextRefresh) {
  write(Source::codex, "x", SessionState::working);
  AlertRequest alert;
  alert.title = "Deploy done";
  alert.id = "one";
  ASSERT_EQ(alerts_.post(alert, loop_.now()).kind(), AlertOutcome::Kind::shown);
  model_->refresh(loop_.now());
  EXPECT_EQ(model_->layout().bubbles.size(), 1u);

  prefs_.setExternalPush(false);
  prefs_.setCodexEnabled(false);
  model_->refresh(loop_.now());
  EXPECT_TRUE(model_->layout().isEmpty());
  EXPECT_EQ(alerts_.records().size(), 1u);
}

TEST_F(IslandModelTest, EachUnreadableFileIsReportedOnceAndOneNoticeCoversABatch) {
  const fs::path sessions = TobriskPaths::sessionsDirectory();
  test::writeFile(sessions / "claude-one.json", "{not json");
  test::writeFile(sessions / "claude-two.json", "{not json");
  reload();
  EXPECT_EQ(model_->notice(), "Source temporarily unavailable");
  EXPECT_EQ(model_->reportedProblems().size(), 2u);

  loop_.advance(IslandModel::noticeSeconds);
  EXPECT_FALSE(model_->notice().has_value());
  reload();
  EXPECT_FALSE(model_->notice().has_value());

  test::writeFile(sessions / "claude-three.json", "{not json");
  reload();
  EXPECT_TRUE(model_->notice().has_value());
  EXPECT_EQ(model_->reportedProblems().size(), 3u);
}

TEST_F(IslandModelTest, ASecondNoticeReplacesTheFirstAndLastsItsOwnFiveSeconds) {
  model_->show("first");
  loop_.advance(3);
  model_->show("second");
  const int changes = layoutChanges_;
  loop_.advance(4.9);
  EXPECT_EQ(model_->notice(), "second");
  EXPECT_EQ(layoutChanges_, changes);
  loop_.advance(0.1);
  EXPECT_FALSE(model_->notice().has_value());
  EXPECT_EQ(layoutChanges_, changes + 1);
}

TEST_F(IslandModelTest, TheFaceFollowsTheSettingsTheGuideAndTheFullScreen) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    bool hasContent;
    std::optional<Rect> body;
    bool suppressed;
  };
  // Notch 200 x 32 on a screen without a camera housing.
  const Rect collapsed{(640 - 384) * 0.5, 0, 384, 32};
  const Rect expanded{100, 0, 440, 152};
  const Case cases[] = {
      {"nothing: the idle notch", [] {}, false, Rect{214, 0, 212, 32}, false},
      {"idle notch off", [&] { prefs_.setShowIdleNotch(false); }, false, std::nullopt, false},
      {"paused with a notice and items",
       [&] {
         prefs_.setPaused(true);
         model_->show("hello");
         write(Source::claude, "a", SessionState::working);
       },
       false, std::nullopt, false},
      {"paused while the guide shows",
       [&] {
         prefs_.setPaused(true);
         model_->setFullScreenActive(true);
         model_->showGuide(IslandModel::Guide{200});
       },
       true, Rect{90, 0, 460, 232}, false},
      {"a notice alone", [&] { model_->show("hello"); }, true, Rect{190, 0, 260, 32}, false},
      {"working over a full-screen app",
       [&] {
         model_->setFullScreenActive(true);
         write(Source::claude, "a", SessionState::working);
       },
       true, collapsed, true},
      {"full screen, the setting off",
       [&] {
         prefs_.setHideInFullScreen(false);
         model_->setFullScreenActive(true);
         write(Source::claude, "a", SessionState::working);
       },
       true, collapsed, false},
      {"awaiting over a full-screen app",
       [&] {
         model_->setFullScreenActive(true);
         write(Source::claude, "a", SessionState::awaiting);
       },
       true, expanded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefs_.setPaused(false);
    prefs_.setShowIdleNotch(true);
    prefs_.setHideInFullScreen(true);
    c.setUp();
    EXPECT_EQ(model_->hasContent(), c.hasContent);
    EXPECT_EQ(model_->bodyRect(), c.body);
    EXPECT_EQ(model_->suppressedByFullScreen(), c.suppressed);
    // Start the next case from nothing.
    model_->endGuide();
    model_->setFullScreenActive(false);
    model_->show("");
    loop_.advance(IslandModel::noticeSeconds);
    remove(Source::claude, "a");
  }
}

TEST_F(IslandModelTest, AScreenWithANotchNeverShowsTheIdleNotch) {
  model_->setMetrics(metrics(true));
  EXPECT_FALSE(model_->showsIdleNotch());
  EXPECT_EQ(model_->bodyRect(), std::nullopt);
  model_->setMetrics(metrics(false));
  EXPECT_TRUE(model_->showsIdleNotch());
}

TEST_F(IslandModelTest, ExpansionFollowsPinHoverAttentionAndTheKindOfCard) {
  struct Case {
    const char* name;
    Source source;
    SessionState state;
    double age;
    std::optional<std::string> tool;
    bool byItself, onHover;
  };
  const Case cases[] = {
      {"working", Source::claude, SessionState::working, 0, {}, false, true},
      {"awaiting", Source::claude, SessionState::awaiting, 0, {}, true, true},
      {"failed", Source::codex, SessionState::failed, 0, {}, true, true},
      {"awaiting but quiet", Source::claude, SessionState::awaiting, 200, {}, false, true},
      {"an alert", Source::git, SessionState::working, 0, "Alert", false, false},
      {"the clipboard card", Source::git, SessionState::working, 0, "Clipboard", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.source, "k", c.state, c.age, c.tool);
    ASSERT_FALSE(model_->layout().isEmpty());
    EXPECT_EQ(model_->isExpanded(), c.byItself);
    EXPECT_EQ(model_->autoExpandsPrimary(), c.byItself);
    model_->setHovering(true);
    EXPECT_EQ(model_->isExpanded(), c.onHover);
    EXPECT_EQ(model_->bodyTopRadius(), c.onHover ? 18 : 6);
    // The body's tap: a hover-opened or closed body is pinned open, every kind alike.
    if (!c.byItself) {
      model_->togglePin();
      EXPECT_TRUE(model_->pinned());
      EXPECT_TRUE(model_->isExpanded());
    }
    // A pinned or self-opened body closes and stays closed.
    model_->togglePin();
    EXPECT_FALSE(model_->pinned());
    EXPECT_FALSE(model_->hovering());
    EXPECT_FALSE(model_->isExpanded());
    remove(c.source, "k");
  }
}

TEST_F(IslandModelTest, CollapsingKeepsOnlyThisStateClosed) {
  write(Source::claude, "a", SessionState::awaiting);
  ASSERT_TRUE(model_->isExpanded());
  model_->collapse();
  EXPECT_FALSE(model_->isExpanded());
  EXPECT_EQ(model_->collapsedAuto().size(), 1u);
  write(Source::claude, "a", SessionState::awaiting);
  EXPECT_FALSE(model_->isExpanded());

  loop_.advance(5);
  write(Source::claude, "a", SessionState::awaiting);
  EXPECT_TRUE(model_->isExpanded());
}

TEST_F(IslandModelTest, TheOrbSitsAtTheBodysTopRightCorner) {
  write(Source::claude, "a", SessionState::working);
  // Collapsed body x 128 to 512, top radius 6.
  std::optional<IslandMetrics::Orb> orb = model_->orb();
  ASSERT_TRUE(orb.has_value());
  EXPECT_EQ(orb->wall, (Point{506, 0}));
  EXPECT_EQ(orb->realFlare, 6);
  EXPECT_EQ(orb->center, (Point{524, 18}));
  EXPECT_EQ(orb->zone, (Rect{504, 0, 41, 39}));
  EXPECT_EQ(orb->drawing, (Rect{500, 0, 45, 39}));

  model_->setPinned(true);  // expanded: x 100 to 540, radius 18
  EXPECT_EQ(model_->orb()->wall, (Point{522, 0}));
  model_->showGuide();
  EXPECT_FALSE(model_->orb().has_value());
  model_->endGuide();
  prefs_.setPaused(true);
  EXPECT_FALSE(model_->orb().has_value());
}

TEST_F(IslandModelTest, RevealUpdateBringsTheUpdateForwardOrChangesNothing) {
  write(Source::claude, "a", SessionState::awaiting);
  const int changes = layoutChanges_;
  const int refreshes = model_->refreshes();
  model_->revealUpdate();
  EXPECT_FALSE(model_->pinned());
  EXPECT_EQ(layoutChanges_, changes);
  EXPECT_EQ(model_->refreshes(), refreshes);
  EXPECT_FALSE(model_->pick().has_value());

  write(Source::update, "1.2", SessionState::working);
  ASSERT_EQ(primaryKey(), "claude-a");
  model_->revealUpdate();
  EXPECT_EQ(primaryKey(), "update-1.2");
  EXPECT_TRUE(model_->pinned());
  ASSERT_TRUE(model_->pick().has_value());
  EXPECT_EQ(model_->pick()->key, "update-1.2");
  EXPECT_EQ(model_->pick()->pickedAt, loop_.now());
}

TEST_F(IslandModelTest, ChangeSetsComeOnlyFromTheChangeMonitorForChangeRecords) {
  write(Source::git, "gone", SessionState::done, 0, "Changes");
  ASSERT_FALSE(model_->layout().isEmpty());
  EXPECT_FALSE(model_->changeSet(*model_->layout().primary).has_value());
  IslandItem other{record(Source::claude, "gone"), DisplayState::working, false, "claude-gone"};
  EXPECT_FALSE(model_->changeSet(other).has_value());
}

TEST_F(IslandModelTest, TheModelTellsTheClipboardWhetherItsCardIsOpenAndTakesAlertNotices) {
  write(Source::git, "card", SessionState::working, 0, "Clipboard");
  EXPECT_FALSE(clipboard_.isOpen());
  model_->togglePin();
  EXPECT_TRUE(clipboard_.isOpen());

  alerts_.showNotice("Too many alerts");
  EXPECT_EQ(model_->notice(), "Too many alerts");
  model_.reset();
  EXPECT_FALSE(clipboard_.isOpen());
  alerts_.showNotice("after");
}

}  // namespace
}  // namespace tobrisk
