#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "SettingsWorld.h"
#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "session/TobriskPaths.h"
#include "settings/views/SettingsControls.h"
#include "settings/views/SettingsView.h"
#include "settings/views/SettingsWindow.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

// The test's own environment: gh is there, two displays, a few sounds, nothing real is opened.
SettingsEnvironment testEnvironment(std::vector<std::string> arguments = {}) {
  SettingsEnvironment env;
  env.availableSounds = [] { return std::vector<std::string>{"bell", "complete", "message"}; };
  env.playSound = [](const std::string&) {};
  env.reveal = [](const fs::path&) {};
  env.openLink = [](const std::string&) {};
  env.screens = [] {
    return std::vector<DisplayChoice>{{"DP-1", "Left screen"}, {"HDMI-1", "Right screen"}};
  };
  env.ghFound = [] { return true; };
  env.cliInstalled = [] { return false; };
  env.quit = [] {};
  env.now = [] { return 1'000'000.0; };
  env.version = "1.2.3";
  env.arguments = std::move(arguments);
  return env;
}

// Lets deferred rebuilds run.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

class SettingsViewTest : public ::testing::Test {
 protected:
  void open(SettingsSection section, std::optional<std::string> settings = std::nullopt) {
    // The old user goes completely before the next one's folders are set.
    view_.reset();
    world_.reset();
    world_ = std::make_unique<test::SettingsWorld>(std::move(settings));
    view_ = std::make_unique<SettingsView>(*world_->model_, testEnvironment());
    view_->resize(960, 700);
    view_->show();
    // Keys go to the focused control of the active window, as on a desktop.
    view_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get(), 2000));
    view_->select(section);
    view_->rebuildNow();
  }

  template <typename Widget = QWidget>
  Widget* control(const QString& name) {
    // The kit's controls have no meta-object of their own, so they are cast by C++ type.
    return dynamic_cast<Widget*>(view_->findChild<QWidget*>(name));
  }

  // The footnotes and details as shown.
  std::vector<std::string> texts() {
    std::vector<std::string> shown;
    for (QLabel* label : view_->findChildren<QLabel*>())
      if (label->isVisibleTo(view_.get())) shown.push_back(label->text().toStdString());
    return shown;
  }
  bool shows(const std::string& text) {
    const std::vector<std::string> shown = texts();
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  }

  // A control's rectangle in the view.
  QRectF frameOf(const QString& name) {
    QWidget* widget = control(name);
    if (widget == nullptr) return {};
    return QRectF(QRect(widget->mapTo(view_.get(), QPoint(0, 0)), widget->size()));
  }
  // The previous section's picture over the pane.
  bool fadeShown() {
    QWidget* fade = view_->findChild<QWidget*>(QStringLiteral("paneFade"));
    return fade != nullptr && fade->isVisible();
  }
  // A press and release at a point of the window, where the window finds the widget under it.
  void clickAt(const QPointF& point) {
    QTest::mouseClick(view_->windowHandle(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
  }

  std::unique_ptr<test::SettingsWorld> world_;
  std::unique_ptr<SettingsView> view_;
};

TEST(SettingsViewSections, LaunchArgumentNamesTheFirstSectionExactly) {
  struct Case {
    std::vector<std::string> arguments;
    SettingsSection section;
  };
  const Case cases[] = {
      {{}, SettingsSection::sources},
      {{"--section=git"}, SettingsSection::git},
      {{"--section=Git"}, SettingsSection::sources},
      {{"--section="}, SettingsSection::sources},
      {{"--section=nowhere", "--section=alerts"}, SettingsSection::alerts},
      {{"--section=notch", "--section=alerts"}, SettingsSection::notch},
      {{"--settings", "--section=jumpBack"}, SettingsSection::jumpBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.back());
    EXPECT_EQ(SettingsView::initialSection(c.arguments), c.section);
  }
}

TEST(SettingsViewSections, FolderAccessDetailListsOnlyTheRefusedFolders) {
  EXPECT_EQ(SettingsSections::folderAccessDetail(std::nullopt),
            "Git activity in Documents, Desktop and Downloads is only seen once Tobrisk has "
            "checked that it can read them.");
  EXPECT_EQ(SettingsSections::folderAccessDetail(std::map<std::string, bool>{
                {"Documents", true}, {"Desktop", false}, {"Downloads", false}}),
            "Not allowed yet: Desktop, Downloads. Give your user read access to them, then check "
            "again.");
  EXPECT_EQ(SettingsSections::folderAccessDetail(std::map<std::string, bool>{{"Documents", true}}),
            "Tobrisk can read Documents, Desktop and Downloads.");
}

// Every control of every section, used with the keyboard as a person would (Space on a switch,
// an arrow on a picker or the slider), writes the setting it names in settings.json.
TEST_F(SettingsViewTest, EveryControlWritesTheSettingItNames) {
  enum class Use { space, down, right, click };
  struct Case {
    SettingsSection section;
    const char* before;  // the settings file before the window opens
    const char* control;
    Use use;
    const char* key;
    const char* stored;
  };
  const Case cases[] = {
      {SettingsSection::sources, "{}", "switch:Show Claude Code sessions", Use::space,
       "source.claude", "false"},
      {SettingsSection::sources, "{}", "switch:Show Codex sessions", Use::space, "source.codex",
       "false"},
      {SettingsSection::sources, "{}", "switch:Show Grok Build sessions", Use::space, "source.grok",
       "false"},
      {SettingsSection::sources, "{}", "switch:Show Command Code sessions", Use::space,
       "source.commandcode", "false"},
      {SettingsSection::sources, "{}", "switch:Show Devin sessions", Use::space, "source.devin",
       "false"},
      {SettingsSection::sources, "{}", "switch:Show Qwen Code sessions", Use::space, "source.qwen",
       "false"},
      {SettingsSection::sources, "{}", "switch:Show GitHub Copilot sessions", Use::space,
       "source.copilot", "false"},
      {SettingsSection::sources, "{}", "switch:Show pi sessions", Use::space, "source.pi", "false"},
      {SettingsSection::sources, "{}", "switch:Show Kimi Code sessions", Use::space, "source.kimi",
       "false"},
      {SettingsSection::build, "{}", "switch:Show builds", Use::space, "source.build", "false"},
      {SettingsSection::build, "{}", "switch:Xcode", Use::space, "xcodeWatch", "true"},
      {SettingsSection::build, "{}", "switch:Long-running commands", Use::space, "shellWatch",
       "true"},
      {SettingsSection::build, R"({"shellWatch": true})", "picker:Show after", Use::down,
       "shellMinSeconds", "30"},
      {SettingsSection::services, "{}", "picker:Dev servers", Use::down, "autoServers",
       "\"whileRunning\""},
      {SettingsSection::services, "{}", "switch:Containers", Use::space, "autoContainers", "false"},
      {SettingsSection::services, "{}", "switch:Watch services", Use::space, "source.service",
       "false"},
      {SettingsSection::services, R"({"watchedServices": ["3000", "web:8080"]})",
       "button:Remove 3000", Use::click, "watchedServices", "[\"web:8080\"]"},
      {SettingsSection::git, "{}", "switch:Watch repositories", Use::space, "source.git", "false"},
      {SettingsSection::git, "{}", "switch:Follow my agents", Use::space, "followAgentRepos",
       "false"},
      {SettingsSection::git, "{}", "switch:Pull requests", Use::space, "prWatch", "true"},
      {SettingsSection::git, "{}", "switch:Deployments", Use::space, "deployWatch", "true"},
      {SettingsSection::notch, "{}", "picker:Position", Use::down, "notchMode", "\"dropDown\""},
      {SettingsSection::notch, "{}", "picker:Display", Use::down, "displayTarget", "\"DP-1\""},
      {SettingsSection::notch, "{}", "switch:Resting notch", Use::space, "showIdleNotch", "false"},
      {SettingsSection::notch, "{}", "switch:Full-screen apps", Use::space, "hideInFullScreen",
       "false"},
      {SettingsSection::notch, "{}", "switch:Summary after a turn", Use::space, "changeSummary",
       "false"},
      {SettingsSection::notch, "{}", "switch:External alerts", Use::space, "externalPush", "false"},
      {SettingsSection::notch, "{}", "switch:Clipboard context", Use::space, "clipboardContext",
       "true"},
      {SettingsSection::notch, "{}", "switch:Usage limits", Use::space, "usageAlerts", "false"},
      {SettingsSection::notch, "{}", "slider:Finished stays", Use::right, "doneLinger", "5"},
      {SettingsSection::alerts, "{}", "switch:Sound", Use::space, "soundEnabled", "true"},
      {SettingsSection::alerts, R"({"soundEnabled": true, "soundAttention": "bell"})",
       "picker:Needs your attention", Use::down, "soundAttention", "\"complete\""},
      {SettingsSection::alerts, R"({"soundEnabled": true, "soundBubble": ""})",
       "picker:A bubble drops out", Use::down, "soundBubble", "\"bell\""},
      {SettingsSection::alerts, "{}", "switch:Approve in the notch", Use::space, "approvalsInNotch",
       "false"},
      {SettingsSection::alerts, "{}", "picker:Then ask in the terminal", Use::down,
       "approvalFallback", "120"},
      {SettingsSection::jumpBack, "{}", "picker:Fallback terminal", Use::down, "terminal",
       "\"terminal\""},
      {SettingsSection::general, "{}", "switch:Download updates automatically", Use::space,
       "autoDownloadUpdates", "true"},
      {SettingsSection::general, "{}", "picker:Language", Use::down, "language", "\"en\""},
      {SettingsSection::general, "{}", "switch:Tray icon", Use::space, "showMenuBarIcon", "false"},
      {SettingsSection::general, "{}", "sidebar:pause", Use::click, "paused", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    open(c.section, c.before);
    QWidget* widget = control(c.control);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isEnabled());
    // Screen readers get the control's own name.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    widget->setFocus();
    switch (c.use) {
      case Use::space:
        QTest::keyClick(widget, Qt::Key_Space);
        break;
      case Use::down:
        QTest::keyClick(widget, Qt::Key_Down);
        break;
      case Use::right:
        QTest::keyClick(widget, Qt::Key_Right);
        break;
      case Use::click:
        QTest::mouseClick(widget, Qt::LeftButton);
        break;
    }
    EXPECT_EQ(world_->stored(c.key), c.stored);
    settle();
  }
}

TEST_F(SettingsViewTest, DisabledControlsKeepTheirStoredValue) {
  open(SettingsSection::build, R"({"source.build": false, "xcodeWatch": true})");
  PillSwitch* xcode = control<PillSwitch>("switch:Xcode");
  ASSERT_NE(xcode, nullptr);
  EXPECT_FALSE(xcode->isEnabled());
  QTest::mouseClick(xcode, Qt::LeftButton);
  QTest::keyClick(xcode, Qt::Key_Space);
  EXPECT_EQ(world_->stored("xcodeWatch"), "true");
  EXPECT_FALSE(control("picker:Show after")->isEnabled());
}

TEST_F(SettingsViewTest, GitSwitchesNeedGhAndWatching) {
  open(SettingsSection::git, R"({"source.git": false})");
  EXPECT_FALSE(control("switch:Pull requests")->isEnabled());
  EXPECT_TRUE(shows("CI status comes from GitHub CLI (gh) using its existing login."));
}

TEST_F(SettingsViewTest, ConnectThenRemoveLeavesOnlyTheUsersOwnHooks) {
  open(SettingsSection::sources);
  const fs::path claude = world_->home() / ".claude/settings.json";
  const std::string mine = R"({
  "model": "opus",
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "say done"
          }
        ]
      }
    ]
  }
})";
  test::writeFile(claude, mine, 0644);
  world_->model_->refreshStatus();
  settle();
  QWidget* connect = control("button:Connect Claude Code");
  ASSERT_NE(connect, nullptr);
  QTest::mouseClick(connect, Qt::LeftButton);
  settle();
  const std::string connected = test::readFile(claude);
  EXPECT_NE(connected.find("tobrisk-hook"), std::string::npos);
  EXPECT_NE(connected.find("say done"), std::string::npos);
  EXPECT_TRUE(
      shows("Claude Code hooks added. New sessions report to Tobrisk; restart running ones."));

  QWidget* remove = control("button:Remove Claude Code");
  ASSERT_NE(remove, nullptr);
  QTest::mouseClick(remove, Qt::LeftButton);
  settle();
  const JSONValue after = OrderedJSON::parse(test::readFile(claude));
  EXPECT_EQ(OrderedJSON::compact(after), OrderedJSON::compact(OrderedJSON::parse(mine)));
  EXPECT_TRUE(
      shows("Removed Tobrisk hooks from Claude Code. Your other hooks were left untouched."));
  EXPECT_NE(control("button:Connect Claude Code"), nullptr);
}

TEST_F(SettingsViewTest, ConnectedCodexSaysItWillAskForTrust) {
  open(SettingsSection::sources);
  QTest::mouseClick(control("button:Connect Codex"), Qt::LeftButton);
  settle();
  QLabel* detail = control<QLabel>("detail:Codex");
  ASSERT_NE(detail, nullptr);
  EXPECT_TRUE(
      detail->text().endsWith("Codex will ask you to trust the new hooks on its next start."))
      << detail->text().toStdString();
  // Codex's own trust is never written for the user.
  EXPECT_FALSE(fs::exists(fs::path(getenv("HOME")) / ".codex/config.toml"));
}

TEST_F(SettingsViewTest, BadInputGivesASentenceAndWritesNothing) {
  // A service whose port is not a number.
  open(SettingsSection::services, R"({"watchedServices": ["3000"]})");
  QLineEdit* field = control<QLineEdit>("field:newService");
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, "web:abc");
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_TRUE(
      shows("Use a port (3000), a name and port (web:3000), docker:container-name or "
            "compose:project-name."));
  EXPECT_EQ(world_->stored("watchedServices"), "[\"3000\"]");

  // Repositories that are gone, or that this user cannot read.
  open(SettingsSection::git, "{}");
  const fs::path gone = world_->dir_.path() / "gone";
  world_->picker_.answer = gone;
  QTest::mouseClick(control("button:Add repository\u2026"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(shows(gone.string() + " does not exist, so it was not added."));
  EXPECT_EQ(world_->stored("watchedRepos"), "absent");

  const fs::path locked = world_->dir_.path() / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  if (::access(locked.c_str(), R_OK) != 0) {
    world_->picker_.answer = locked;
    QTest::mouseClick(control("button:Add repository\u2026"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(shows("Tobrisk can't read " + locked.string() +
                      ". Check the folder's permissions; it was not added."));
    EXPECT_EQ(world_->stored("watchedRepos"), "absent");
  }
  ::chmod(locked.c_str(), 0700);

  // A good folder is added and the sentence goes.
  const fs::path good = world_->dir_.path() / "good";
  fs::create_directories(good);
  world_->picker_.answer = good;
  QTest::mouseClick(control("button:Add repository\u2026"), Qt::LeftButton);
  settle();
  EXPECT_EQ(world_->stored("watchedRepos"), "[" + OrderedJSON::quote(good.string()) + "]");
  EXPECT_FALSE(shows(gone.string() + " does not exist, so it was not added."));
}

TEST_F(SettingsViewTest, TabWalksTheControlsAndEscapeLeavesTheField) {
  open(SettingsSection::services);
  QWidget* first = control("section:Agents");
  ASSERT_NE(first, nullptr);
  first->setFocus();
  std::vector<std::string> visited;
  for (int i = 0; i < 14; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  const std::vector<std::string> expected = {
      "section:Build & Test", "section:Services",   "section:Git & CI",  "section:Notch",
      "section:Alerts",       "section:Jump Back",  "section:General",   "sidebar:pause",
      "sidebar:power",        "picker:Dev servers", "switch:Containers", "switch:Watch services",
      "field:newService",     "button:Add"};
  EXPECT_EQ(visited, expected);

  QWidget* add = QApplication::focusWidget();
  ASSERT_NE(add, nullptr);
  QTest::keyClick(add, Qt::Key_Tab, Qt::ShiftModifier);
  auto* field = dynamic_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->objectName(), "field:newService");
  // The field's own editing keys: select all, cut, undo, paste.
  QTest::keyClicks(field, "web:3000");
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), "");
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), "web:3000");
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text().toStdString(), "web:3000");
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(field->hasFocus());
}

TEST_F(SettingsViewTest, FocusStaysOnASwitchAfterItsSectionIsBuiltAgain) {
  open(SettingsSection::notch);
  QWidget* resting = control("switch:Resting notch");
  resting->setFocus();
  const int before = view_->builds();
  QTest::keyClick(resting, Qt::Key_Space);
  for (int i = 0; i < 100 && view_->builds() == before; ++i) {
    QTest::qWait(20);
  }
  EXPECT_GT(view_->builds(), before);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "switch:Resting notch");
  EXPECT_NE(QApplication::focusWidget(), resting);
}

TEST_F(SettingsViewTest, RequestedSectionIsShownAtOnceAndTheRequestCleared) {
  open(SettingsSection::sources);
  world_->model_->setRequestedSection(SettingsSection::git);
  EXPECT_EQ(view_->selection(), SettingsSection::git);
  EXPECT_FALSE(world_->model_->requestedSection().has_value());
  world_->model_->setRequestedSection(SettingsSection::git);
  EXPECT_FALSE(world_->model_->requestedSection().has_value());
  QTest::mouseClick(control("section:Alerts"), Qt::LeftButton);
  settle();
  EXPECT_EQ(view_->selection(), SettingsSection::alerts);
  EXPECT_NE(control("switch:Sound"), nullptr);
}

TEST_F(SettingsViewTest, ClickedSectionSlidesThePillAndCrossFadesToContentThatIsLiveAtOnce) {
  open(SettingsSection::sources);
  test::ManualMainLoop& loop = world_->loop_;
  const QRectF agents = frameOf("section:Agents"), alerts = frameOf("section:Alerts");
  ASSERT_FALSE(agents.isEmpty());
  EXPECT_EQ(view_->pillFrame(), agents);

  clickAt(alerts.center());
  // The new section is there at once under the old one's picture; the pill has not moved yet.
  EXPECT_EQ(view_->selection(), SettingsSection::alerts);
  EXPECT_EQ(view_->pillFrame(), agents);
  EXPECT_DOUBLE_EQ(view_->fadingOpacity(), 1);
  EXPECT_TRUE(fadeShown());
  EXPECT_EQ(control("switch:Show Claude Code sessions"), nullptr);
  ASSERT_NE(control("switch:Sound"), nullptr);
  settle();
  ASSERT_TRUE(view_->clock().nextWake().has_value());

  loop.advance(0.08);
  const QRectF midway = view_->pillFrame();
  EXPECT_GT(midway.top(), agents.top() + 10);
  EXPECT_LT(midway.top(), alerts.top() - 10);
  EXPECT_GT(view_->fadingOpacity(), 0.05);
  EXPECT_LT(view_->fadingOpacity(), 0.95);
  // Drawn where the model says: the pill's fill between the two rows now, bare sidebar later.
  auto sidebarPixel = [&](const QPointF& at) {
    QImage image(view_->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view_->render(&image);
    return QColor(image.pixel(at.toPoint())).lightness();
  };
  const QPointF probe(midway.right() - 6, midway.center().y());
  const int slidingPill = sidebarPixel(probe);

  // A click during the fade lands on the new section's switch, once.
  clickAt(frameOf("switch:Sound").center());
  EXPECT_EQ(world_->stored("soundEnabled"), "true");

  loop.advance(1);
  settle();
  EXPECT_EQ(view_->pillFrame(), alerts);
  EXPECT_DOUBLE_EQ(view_->fadingOpacity(), 0);
  EXPECT_FALSE(fadeShown());
  EXPECT_FALSE(view_->clock().nextWake().has_value());
  EXPECT_GT(slidingPill, sidebarPixel(probe) + 5);
}

TEST_F(SettingsViewTest, ReducedMotionAndRequestedSectionsSwitchWithoutSlideOrFade) {
  struct Case {
    const char* name;
    bool reduceMotion;
    bool requested;
  };
  const Case cases[] = {
      {"a click with reduced motion", true, false},
      {"a section requested in the middle of a slide", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(SettingsSection::sources);
    view_->setReduceMotion(c.reduceMotion);
    clickAt(frameOf("section:Alerts").center());
    if (c.requested) {
      world_->loop_.advance(0.05);
      world_->model_->setRequestedSection(SettingsSection::git);
      EXPECT_FALSE(world_->model_->requestedSection().has_value());
    }
    const SettingsSection shown = c.requested ? SettingsSection::git : SettingsSection::alerts;
    EXPECT_EQ(view_->selection(), shown);
    EXPECT_EQ(view_->pillFrame(), frameOf(c.requested ? "section:Git & CI" : "section:Alerts"));
    EXPECT_FALSE(view_->motion().moving(world_->loop_.now()));
    EXPECT_DOUBLE_EQ(view_->fadingOpacity(), 0);
    EXPECT_FALSE(fadeShown());
    settle();
    EXPECT_FALSE(view_->clock().nextWake().has_value());
  }
}

TEST_F(SettingsViewTest, KeyboardKeepsItsPlaceAndFindsNamedControlsDuringTheFade) {
  open(SettingsSection::sources);
  QWidget* build = control("section:Build & Test");
  build->setFocus();
  QTest::keyClick(build, Qt::Key_Space);
  EXPECT_EQ(view_->selection(), SettingsSection::build);
  EXPECT_TRUE(view_->motion().moving(world_->loop_.now()));
  // The row was not built again under the keyboard's focus.
  EXPECT_EQ(QApplication::focusWidget(), build);

  // Tab walks on past the sidebar into the new section, never onto the fading picture.
  auto inSidebar = [](QWidget* widget) {
    return widget->objectName().startsWith("section:") ||
           widget->objectName().startsWith("sidebar:");
  };
  QWidget* focus = build;
  for (int i = 0; i < 20 && focus != nullptr && inSidebar(focus); ++i) {
    QTest::keyClick(focus, Qt::Key_Tab);
    focus = QApplication::focusWidget();
  }
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(view_->motion().moving(world_->loop_.now()));
  EXPECT_NE(focus->objectName(), "paneFade");
  EXPECT_FALSE(focus->objectName().isEmpty());
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
  ASSERT_NE(accessible, nullptr);
  EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
  const QString name = focus->objectName();

  world_->loop_.advance(1);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), focus);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
}

TEST_F(SettingsViewTest, SoundPickerKeepsANameThatIsNoLongerInstalled) {
  open(SettingsSection::alerts, R"({"soundEnabled": false, "soundAttention": "Funk"})");
  auto* picker = control<QComboBox>("picker:Needs your attention");
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->isEnabled());
  ASSERT_EQ(picker->count(), 5);
  EXPECT_EQ(picker->itemText(0).toStdString(), "None");
  EXPECT_EQ(picker->itemText(4).toStdString(), "Funk");
  EXPECT_EQ(picker->currentIndex(), 4);
}

TEST_F(SettingsViewTest, UnpluggedDisplayStaysSelectedUnderItsOwnEntry) {
  open(SettingsSection::notch, R"({"displayTarget": "eDP-9"})");
  auto* picker = control<QComboBox>("picker:Display");
  ASSERT_EQ(picker->count(), 4);
  EXPECT_EQ(picker->currentText().toStdString(), "Display (not connected)");
}

TEST_F(SettingsViewTest, WindowClosesOnControlWAndComesBackTheSame) {
  open(SettingsSection::sources);
  const fs::path frame = world_->config() / "tobrisk/TobriskSettings.frame";
  SettingsWindow window(*world_->model_, testEnvironment(), frame);
  window.bringForward();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 2000));
  EXPECT_EQ(window.minimumSize(), QSize(780, 560));
  QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(fs::exists(frame));
  window.bringForward();
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tobrisk
