// Screenshots of the island's faces on a real X server, for looking at. Runs only when
// TOBRISK_SHOTS names a folder and the app tests run on an X server with a window manager and a
// compositor (QT_QPA_PLATFORM=xcb); otherwise every case is skipped. A light root window
// background (ImageMagick's `display -window root`) lets the black island show.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

#include "FakeClipboard.h"
#include "IslandSources.h"
#include "ScopedLanguage.h"
#include "island/IslandActions.h"
#include "island/views/BubbleChrome.h"
#include "island/views/IslandBody.h"
#include "island/views/IslandRootView.h"
#include "session/SessionStore.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> shotFolder() {
  const char* folder = std::getenv("TOBRISK_SHOTS");
  if (!folder || !*folder || QGuiApplication::platformName() != "xcb") return std::nullopt;
  return fs::path(folder);
}

void processFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screen as the compositor shows it, and the window's own content over a grey desktop.
void shoot(const std::string& name, QWidget* window) {
  processFor(350);
  QImage desk(window->size(), QImage::Format_ARGB32_Premultiplied);
  desk.fill(QColor(120, 132, 150));
  {
    QPainter painter(&desk);
    window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  desk.save(QString::fromStdString((*shotFolder() / (name + ".png")).string()));
  test::ProgramRun run;
  run.argv = {"/usr/bin/import", "-window", "root",
              (*shotFolder() / (name + "-screen.png")).string()};
  EXPECT_EQ(test::runProgram(run).exitCode, 0) << name;
}

class IslandGallery : public ::testing::Test, protected test::IslandSources {
 protected:
  void SetUp() override {
    if (!shotFolder()) GTEST_SKIP() << "set TOBRISK_SHOTS and run on an X server (xcb)";
    fs::create_directories(*shotFolder());
    prefs_.setOnboarded(true);
    IslandMetrics metrics;
    metrics.notchWidth = 185;
    metrics.notchHeight = 32;
    model_ = makeModel(metrics);
    actions_ = std::make_unique<IslandActions>(
        *model_, loop_,
        IslandActions::Services{monitor_, services_, approvals_, updates_, prefs_, usage_,
                                clipboard_, alerts_, workspace_},
        IslandActions::Desktop{});
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    root_->setActions(actions_.get());
    model_->onLayoutChange = [this] { root_->modelChanged(); };
    root_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    root_->setAttribute(Qt::WA_TranslucentBackground);
    root_->move(192, 0);
    root_->show();
    root_->raise();
  }

  void write(Source source, const std::string& id, SessionState state = SessionState::working,
             const std::string& cwd = "") {
    SessionStore::update(
        source, id, TobriskPaths::sessionsDirectory(), [&](std::optional<SessionRecord>& made) {
          made = SessionRecord(source, id, cwd.empty() ? "/w/" + id : cwd, loop_.now());
          made->state = state;
          made->updatedAt = loop_.now();
          made->turnStartedAt = loop_.now();
        });
    monitor_.reload(loop_.now());
    model_->refresh(loop_.now());
  }

  // Moves the island's clock on and lets the window draw what it shows then.
  void at(double seconds) {
    loop_.advance(seconds);
    root_->update();
    processFor(60);
  }
  void settle() { at(2.5); }

  test::ScopedLanguage english_{AppLanguage::en};
  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandActions> actions_;
  std::unique_ptr<IslandRootView> root_;
};

TEST_F(IslandGallery, BubblesOverflowAndOrb) {
  write(Source::claude, "api-server");
  write(Source::codex, "web-client");
  settle();
  shoot("bubbles-1", root_.get());
  write(Source::grok, "docs", SessionState::done);
  settle();
  shoot("bubbles-2", root_.get());
  write(Source::qwen, "infra", SessionState::failed);
  at(0.25);
  shoot("bubble-dividing", root_.get());
  settle();
  shoot("bubbles-3", root_.get());
  write(Source::claude, "mobile");
  write(Source::copilot, "data");
  settle();
  shoot("overflow-chip", root_.get());
  model_->setShowOverflow(true);
  settle();
  shoot("overflow-open", root_.get());
  model_->setShowOverflow(false);
  settle();

  model_->setBodyHovered(true);
  at(0.12);
  shoot("orb-arc-stretching", root_.get());
  settle();
  shoot("orb-arc", root_.get());
  model_->setOrbRevealed(true);
  model_->setOrbHot(true);
  settle();
  shoot("orb-revealed", root_.get());
  EXPECT_FALSE(root_->animating());
}

TEST_F(IslandGallery, ClipboardCards) {
  test::FakeClipboard board;
  prefs_.setClipboardContext(true);
  clipboard_.configure(true, board);
  struct Card {
    const char* name;
    std::string text;
  };
  const Card cards[] = {
      {"clipboard-trace",
       "Traceback (most recent call last):\n  File \"/home/u/app/main.py\", line 10, in <module>\n"
       "    main()\n  File \"/home/u/app/main.py\", line 7, in main\n    run()\n"
       "  File \"/home/u/app/run.py\", line 3, in run\n    a()\n  File \"/home/u/app/run.py\", "
       "line 4, in a\n"
       "    b()\n  File \"/home/u/app/run.py\", line 5, in b\n    c()\n  File "
       "\"/home/u/app/run.py\", line 6, in c\n"
       "    d()\n  File \"/home/u/app/run.py\", line 7, in d\n    raise "
       "KeyError('user_id')\nKeyError: 'user_id'"},
      {"clipboard-json",
       R"({"name":"tobrisk","version":"1.0.0","private":true,"scripts":{"build":"cmake"}})"},
      {"clipboard-color", "#3478f6cc"},
      {"clipboard-secret", "ghp_9f8A7b6C5d4E3f2G1h0IjKlMnOpQrStUvWx"},
  };
  write(Source::claude, "api-server");
  for (const Card& c : cards) {
    SCOPED_TRACE(c.name);
    board.copyText(c.text);
    clipboard_.poll();
    ASSERT_TRUE(loop_.runUntil([&] { return clipboard_.card().has_value(); }));
    model_->refresh(loop_.now());
    at(0.05);
    const SessionRecord record = clipboard_.records().front();
    // A secret's card goes after a second, so it is looked at sooner.
    const bool secret = record.lastEvent == "secret";
    at(secret ? 0.2 : 2.5);
    shoot(std::string(c.name) + "-bubble", root_.get());
    model_->setPick(ManualPick{record.key(), record.stateSince, loop_.now()});
    model_->setPinned(true);
    model_->refresh(loop_.now());
    at(secret ? 0.5 : 2.5);
    shoot(c.name, root_.get());
    actions_->dismissClipboard();
    settle();
  }
}

TEST_F(IslandGallery, Alerts) {
  AlertRequest plain;
  plain.title = "Nightly backup finished";
  plain.body =
      "All 14 volumes were copied to the archive in 3 minutes. The next run starts at 02:00; "
      "nothing needs doing. This line is long enough to show that the body keeps to three "
      "lines and is cut with an ellipsis at the end of the third one when it goes on.";
  plain.level = AlertLevel::info;
  plain.id = "backup";
  alerts_.post(plain, loop_.now());
  model_->refresh(loop_.now());
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  shoot("alert-without-link", root_.get());
  actions_->performAlert(model_->layout().primary.value());
  AlertRequest link;
  link.title = "Build failed on main";
  link.body = "3 tests failed in the integration suite.";
  link.level = AlertLevel::fail;
  link.open = (dir_.path() / "home").string();
  link.id = "ci";
  alerts_.post(link, loop_.now());
  model_->setPinned(true);
  model_->refresh(loop_.now());
  settle();
  shoot("alert-with-link", root_.get());
}

TEST_F(IslandGallery, UpdateDetail) {
  updates_.preview(
      "Bubbles beside the island for every other session\nA settings orb at the "
      "island's corner\nChange summaries after each agent turn, with a diff per file");
  model_->refresh(loop_.now());
  model_->revealUpdate();
  settle();
  shoot("update-offered", root_.get());
  updates_.download();
  model_->refresh(loop_.now());
  at(0.04);
  shoot("update-downloading-0", root_.get());
  while (updates_.progress() < 0.45 && updates_.phase() == UpdateModel::Phase::downloading)
    loop_.advance(0.05);
  model_->refresh(loop_.now());
  at(0);
  shoot("update-downloading-45", root_.get());
  while (updates_.phase() == UpdateModel::Phase::downloading) loop_.advance(0.05);
  model_->refresh(loop_.now());
  at(0.3);
  shoot("update-ready", root_.get());
}

// The usage stages and a change set with many files, drawn as the body draws them when the monitors
// hold such data.
class PaneWindow : public QWidget {
 public:
  explicit PaneWindow(IslandBody body) : body_(std::move(body)) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(192, 0, 640, 440);
    show();
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Rect rect = body_.metrics.bodyRect(true);
    body_.paint(painter, QRectF(rect.x, rect.y, rect.width, rect.height), body_.settledLook());
  }

 private:
  IslandBody body_;
};

TEST(IslandGalleryPanes, UsageStagesAndChangedFiles) {
  if (!shotFolder()) GTEST_SKIP() << "set TOBRISK_SHOTS and run on an X server (xcb)";
  test::ScopedLanguage english(AppLanguage::en);
  IslandMetrics metrics;
  metrics.notchWidth = 185;
  metrics.notchHeight = 32;
  metrics.centerX = 512;
  const double now = 1'700'000'000.0;
  for (const char* stage : {"80", "95", "100", "reset"}) {
    IslandItem item;
    item.record = SessionRecord(Source::git, "claude.five_hour", "/", now);
    item.record.tool = "Usage";
    item.record.lastEvent = "claude";
    item.record.summary = stage;
    item.display = DisplayState::awaiting;
    UsageWindow window;
    window.agent = Source::claude;
    window.minutes = 300;
    window.usedPercent = std::string(stage) == "reset" ? 3 : std::stod(stage) + 1;
    window.resetsAt = now + 5400;
    IslandBody body{item, std::nullopt, true, metrics};
    body.now = now;
    body.pane = DetailPane{UsageDetail{item, window, now}};
    PaneWindow shown(body);
    shoot(std::string("usage-") + stage, &shown);
  }
  {
    // The last step of a download, before it is unpacked.
    IslandItem update;
    update.record = SessionRecord(Source::update, "update", "Tobrisk", now);
    update.record.lastEvent = "downloading";
    update.record.detail = "You have 1.0.0 \u00B7 18.4 MB";
    update.display = DisplayState::working;
    metrics.extraHeight = UpdateDetail::contentHeight(true, std::nullopt, true) - 120;
    IslandBody body{update, std::nullopt, true, metrics};
    body.now = now;
    for (double progress : {0.0, 0.45, 1.0}) {
      body.updateProgress = progress;
      body.pane = DetailPane{UpdateDetail{update, UpdateModel::Phase::downloading, progress}};
      PaneWindow shown(body);
      shoot("update-pane-" + std::to_string(static_cast<int>(progress * 100)), &shown);
    }
    metrics.extraHeight = 0;
  }
  IslandItem item;
  item.record = SessionRecord(Source::git, "changes-1", "/home/u/api", now);
  item.record.tool = "Changes";
  item.record.lastEvent = "claude";
  item.record.detail = "Claude Code \u00B7 api";
  item.record.summary = "Changed 8 files +187 \u221242";
  item.display = DisplayState::done;
  ChangeSet set;
  set.files = {
      {"src/server/routes/users.ts", std::nullopt, 64, 12, false},
      {"src/server/routes/sessions.ts", std::nullopt, 31, 9, false},
      {"src/server/middleware/authentication-and-rate-limits.ts", std::nullopt, 48, 17, false},
      {"src/lib/db.ts", "src/db.ts", 2, 2, false},
      {"assets/logo.png", std::nullopt, 0, 0, true},
      {"tests/users.test.ts", std::nullopt, 40, 0, false},
      {"README.md", std::nullopt, 2, 2, false},
      {"package.json", std::nullopt, 0, 0, false}};
  metrics.extraHeight = 6 * 24 - 50;
  IslandBody body{item, std::nullopt, true, metrics};
  body.now = now;
  body.pane = DetailPane{ChangesDetail{item, set, 1u, 0}};
  PaneWindow shown(body);
  shoot("changes-many-files", &shown);
}

}  // namespace
}  // namespace tobrisk

namespace tobrisk {
namespace {
// The bubble's morph from 0 to 1 in eleven frames, under a strip of island.
TEST(IslandGalleryFrames, BubbleMorph) {
  const char* folder = std::getenv("TOBRISK_SHOTS");
  if (!folder || !*folder) GTEST_SKIP() << "set TOBRISK_SHOTS";
  QImage image(11 * 180, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(120, 132, 150));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i <= 10; ++i) {
    const double x = i * 180 + 8;
    painter.fillRect(QRectF(x - 8, 0, 180, 20), Qt::black);  // the island, its edge at y 20
    BubbleChrome{i / 10.0, QSizeF(164, 28), 82.0, 20, 144}.paint(painter, QPointF(x, 14));
  }
  painter.end();
  image.save(QString(folder) + "/bubble-morph.png");
}
}  // namespace
}  // namespace tobrisk
