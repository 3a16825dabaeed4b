#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "IslandSources.h"
#include "ScopedLanguage.h"
#include "session/SessionStore.h"
#include "island/Labels.h"
#include "island/views/AgentIcon.h"
#include "island/views/CompactRow.h"
#include "island/views/IslandRootView.h"
#include "island/views/UsageDetail.h"
#include "settings/views/Palette.h"

namespace tobrisk {
namespace {

constexpr double start = 1'700'000'000.0;

IslandItem item(Source source, DisplayState display, std::optional<std::string> title = {},
                std::optional<std::string> tool = {}, std::optional<std::string> lastEvent = {}) {
  IslandItem made;
  made.record = SessionRecord(source, "s1", "/work/project", start);
  made.record.state = SessionState::working;
  made.record.title = std::move(title);
  made.record.tool = std::move(tool);
  made.record.lastEvent = std::move(lastEvent);
  made.display = display;
  made.id = made.record.key();
  return made;
}

IslandMetrics metrics(bool hasNotch, double wing) {
  IslandMetrics made;
  made.hasNotch = hasNotch;
  made.notchWidth = 200;
  made.notchHeight = 32;
  made.titleWing = wing;
  return made;
}

// Whether any pixel inside `rect` is lighter than the black island.
bool lit(const QImage& image, const QRectF& rect) {
  const QRect r = rect.toAlignedRect().intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() + c.green() + c.blue() > 120) return true;
    }
  }
  return false;
}

QImage render(const CompactRow& row, const QRectF& frame) {
  QImage image(static_cast<int>(frame.right()) + 1, static_cast<int>(frame.bottom()) + 1,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  row.paint(painter, frame);
  return image;
}

TEST(CompactRow, TitleWingAlignsPartsOutwardsOnlyWhileCollapsedWithATitle) {
  struct Case {
    const char* name;
    bool hasNotch;
    double wing;
    std::optional<std::string> title;
    bool showTitle;
    bool titleMode;
    double side;
  };
  const Case cases[] = {
      {"notch, wing, title, collapsed", true, 60, "Fix login", true, true, 146},
      {"expanded drops the wings", true, 60, "Fix login", false, false, 86},
      {"no title", true, 60, std::nullopt, true, false, 146},
      {"empty title", true, 60, "", true, false, 146},
      {"zero wing", true, 0, "Fix login", true, false, 86},
      {"no notch", false, 60, "Fix login", true, false, 146},
  };
  const QRectF frame(0, 0, 640, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompactRow row{item(Source::claude, DisplayState::working, c.title),
                         metrics(c.hasNotch, c.wing), 0, c.showTitle, start};
    EXPECT_EQ(row.titleMode(), c.titleMode);
    EXPECT_EQ(row.sideWidth(), c.side);
    EXPECT_EQ(row.width(), 200 + 172 + 12 + (c.showTitle ? 2 * c.wing : 0));
    const CompactRow::Parts parts = row.parts(frame);
    EXPECT_DOUBLE_EQ(parts.middle.center().x(), frame.center().x());
    EXPECT_EQ(parts.middle.width(), 200);
    EXPECT_EQ(parts.left.width(), c.side);
    const QRectF icon = row.iconRect(frame);
    EXPECT_EQ(icon.size(), (AgentIcon{Source::claude, 14, false}.frameSize()));
    if (c.titleMode) {
      EXPECT_DOUBLE_EQ(icon.left(), parts.left.left() + 10);
      ASSERT_TRUE(row.titleRect(frame));
      EXPECT_GT(row.titleRect(frame)->left(), row.glyphRect(frame).right());
      EXPECT_DOUBLE_EQ(row.titleRect(frame)->right(), parts.left.right() - 10);
    } else {
      EXPECT_FALSE(row.titleRect(frame));
      const double markCentre = (icon.left() + row.glyphRect(frame).right()) / 2;
      EXPECT_NEAR(markCentre, parts.left.center().x(), 0.01);
    }
  }
}

TEST(CompactRow, MiddleShowsTitleOrProjectOnlyWithoutANotch) {
  using Middle = std::optional<std::pair<std::string, double>>;
  EXPECT_EQ((CompactRow{item(Source::codex, DisplayState::working, "Fix login"), metrics(true, 60),
                        0, true, start}
                 .middleText()),
            Middle());
  EXPECT_EQ((CompactRow{item(Source::codex, DisplayState::working, "Fix login"), metrics(false, 0),
                        0, true, start}
                 .middleText()),
            Middle(std::pair{std::string("Fix login"), 0.85}));
  EXPECT_EQ((CompactRow{item(Source::codex, DisplayState::working, "Fix login"), metrics(false, 0),
                        0, false, start}
                 .middleText()),
            Middle(std::pair{std::string("project"), 0.6}));
  EXPECT_EQ((CompactRow{item(Source::codex, DisplayState::working), metrics(false, 0), 0, true,
                        start}
                 .middleText()),
            Middle(std::pair{std::string("project"), 0.6}));
}

TEST(WordAndTime, TimeFollowsDisplayStateAndUpdatePhase) {
  struct Case {
    const char* name;
    IslandItem item;
    std::optional<double> turnStart;
    double progress;
    std::optional<std::string> time;
  };
  const double now = start + 125;
  const Case cases[] = {
      {"working since turn start", item(Source::claude, DisplayState::working), start - 10, 0,
       Labels::elapsed(start - 10, now)},
      {"working without turn start", item(Source::claude, DisplayState::working), std::nullopt, 0,
       "2:05"},
      {"compacting", item(Source::claude, DisplayState::compacting), start - 3600, 0, "1:02:05"},
      {"stale", item(Source::claude, DisplayState::stale), std::nullopt, 0, "2:05"},
      {"awaiting ignores turn start", item(Source::codex, DisplayState::awaiting), start - 10, 0,
       "2:05"},
      {"failed", item(Source::codex, DisplayState::failed), start - 10, 0, "2:05"},
      {"done shows nothing", item(Source::claude, DisplayState::done), start - 10, 0,
       std::nullopt},
      {"update downloading", item(Source::update, DisplayState::working, {}, {}, "downloading"),
       std::nullopt, 0.456, "46%"},
      {"update extracting", item(Source::update, DisplayState::working, {}, {}, "extracting"),
       std::nullopt, 1.0, "100%"},
      {"update available", item(Source::update, DisplayState::working, {}, {}, "available"),
       std::nullopt, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IslandItem shown = c.item;
    shown.record.turnStartedAt = c.turnStart;
    EXPECT_EQ((WordAndTime{shown, c.progress, now}.time()), c.time);
  }
}

TEST(WordAndTime, FallsBackToTheWordThenTheTimeAsWidthShrinks) {
  test::ScopedLanguage english(AppLanguage::en);
  const WordAndTime part{item(Source::claude, DisplayState::working), 0, start + 65};
  EXPECT_EQ(part.word(), Labels::stateWord(part.item));
  const double word = part.wordSize().width();
  const double time = part.timeSize().width();
  ASSERT_GT(word, 0);
  ASSERT_GT(time, 0);
  EXPECT_EQ(part.fit(word + 5 + time), WordAndTime::Fit::both);
  EXPECT_EQ(part.fit(word + 5 + time - 1), WordAndTime::Fit::word);
  EXPECT_EQ(part.fit(word - 1), WordAndTime::Fit::time);
}

TEST(CompactRow, DrawsIconGlyphAndRightPartButOnlyTheMarkPlaceForCards) {
  test::ScopedLanguage english(AppLanguage::en);
  const QRectF frame(0, 0, 640, 32);
  const CompactRow session{item(Source::claude, DisplayState::awaiting), metrics(true, 0), 0, true,
                           start + 30};
  const QImage drawn = render(session, frame);
  EXPECT_TRUE(lit(drawn, session.iconRect(frame)));
  EXPECT_TRUE(lit(drawn, session.glyphRect(frame)));
  EXPECT_TRUE(lit(drawn, session.parts(frame).right));
  EXPECT_FALSE(lit(drawn, session.parts(frame).middle));

  for (const char* tool : {"Clipboard", "Alert"}) {
    SCOPED_TRACE(tool);
    const CompactRow card{item(Source::git, DisplayState::done, {}, tool, "json"),
                          metrics(true, 0), 0, true, start};
    EXPECT_FALSE(lit(render(card, frame), card.parts(frame).right));
  }
}

// Whether any pixel inside `rect` is close to `color`.
bool tinted(const QImage& image, const QRectF& rect, const QColor& color) {
  const QRect r = rect.toAlignedRect().intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) < 40)
        return true;
    }
  }
  return false;
}

TEST(CompactRow, CardsShowTheirMarksCountsAndStageTint) {
  test::ScopedLanguage english(AppLanguage::en);
  const QRectF frame(0, 0, 640, 32);
  // The clipboard's word and the alert's glyph stand where the icon would.
  for (const char* tool : {"Clipboard", "Alert"}) {
    SCOPED_TRACE(tool);
    const CompactRow card{item(Source::git, DisplayState::done, {}, tool, "trace"),
                          metrics(true, 0), 0, true, start};
    EXPECT_TRUE(lit(render(card, frame), card.parts(frame).left));
  }
  // A change summary: green added and red removed counts instead of word and time.
  IslandItem changes = item(Source::git, DisplayState::done, {}, "Changes", "claude");
  changes.record.summary = "Changed 2 files +12 \u22124";
  const CompactRow summary{changes, metrics(true, 0), 0, true, start};
  const QImage counts = render(summary, frame);
  EXPECT_TRUE(tinted(counts, summary.parts(frame).right, Palette::switchOn()));
  EXPECT_TRUE(tinted(counts, summary.parts(frame).right, Palette::danger()));
  // A usage card's word in its stage's colour.
  IslandItem usage = item(Source::git, DisplayState::awaiting, {}, "Usage", "claude");
  usage.record.summary = "95";
  const CompactRow stage{usage, metrics(true, 0), 0, true, start};
  EXPECT_TRUE(tinted(render(stage, frame), stage.parts(frame).right, UsageDetail::tint(usage)));
}

class CompactRowInIsland : public ::testing::Test, protected test::IslandSources {
 protected:
  CompactRowInIsland() {
    model_ = makeModel(metrics(true, 40));
    root_ = std::make_unique<IslandRootView>(*model_, prefs_, loop_);
    model_->onLayoutChange = [this] { root_->modelChanged(); };
  }

  QImage render() const {
    QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    root_->paintIsland(painter);
    return image;
  }

  std::unique_ptr<IslandModel> model_;
  std::unique_ptr<IslandRootView> root_;
};

TEST_F(CompactRowInIsland, RunningTimeAdvancesWithTheClock) {
  SessionStore::update(Source::claude, "a", TobriskPaths::sessionsDirectory(),
                       [&](std::optional<SessionRecord>& made) {
                         made = SessionRecord(Source::claude, "a", "/w/a", loop_.now());
                         made->state = SessionState::working;
                         made->tool = "Read";
                         made->title = "Fix the login page";
                         made->updatedAt = loop_.now();
                       });
  monitor_.reload(loop_.now());
  model_->refresh(loop_.now());
  loop_.advance(NotchMotion::unfold.settlingDuration() + 0.05);
  const auto body = root_->presented("body");
  ASSERT_TRUE(body);
  const CompactRow row{*model_->layout().primary, model_->metrics(), 0, true, loop_.now()};
  const QRectF right = row.parts(QRectF(body->frame.x(), 0, body->frame.width(), 32)).right;

  const WordAndTime part{row.item, 0, loop_.now()};
  ASSERT_EQ(part.fit(right.width() - 20), WordAndTime::Fit::both) << part.word();

  const QImage before = render();
  EXPECT_TRUE(lit(before, row.iconRect(QRectF(body->frame.x(), 0, body->frame.width(), 32))));
  loop_.advance(61);
  const QImage after = render();
  EXPECT_NE(before.copy(right.toAlignedRect()), after.copy(right.toAlignedRect()));
}

}  // namespace
}  // namespace tobrisk
