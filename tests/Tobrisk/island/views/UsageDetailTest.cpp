#include <gtest/gtest.h>

#include "ScopedLanguage.h"
#include "island/views/UsageDetail.h"
#include "settings/views/Palette.h"

namespace tobrisk {
namespace {

IslandItem usageItem(std::optional<std::string> stage) {
  IslandItem made;
  made.record = SessionRecord(Source::git, "claude.five_hour", "/", 1'700'000'000.0);
  made.record.tool = "Usage";
  made.record.lastEvent = "claude";
  made.record.summary = std::move(stage);
  return made;
}

TEST(UsageDetail, TintAndBarFollowTheStage) {
  test::ScopedLanguage english(AppLanguage::en);
  struct Case {
    std::optional<std::string> stage;
    double used;
    QColor tint;
    double fill;
    const char* line;
  };
  const Case cases[] = {
      {"95", 96, QColor::fromRgbF(1.0f, 0.55f, 0.2f), 0.96, "Comes back "},
      {"reset", 40, Palette::switchOn(), 0, "Ready to use again."},
      {"100", 130, Palette::danger(), 1, "Comes back "},
      {"80", 81, QColor::fromRgbF(1.0f, 0.82f, 0.2f), 0.81, "Comes back "},
      {std::nullopt, 10, QColor::fromRgbF(1.0f, 0.82f, 0.2f), 0.10, "Comes back "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage.value_or("none"));
    UsageWindow window;
    window.agent = Source::claude;
    window.minutes = 300;
    window.usedPercent = c.used;
    window.resetsAt = 1'700'003'600.0;
    const UsageDetail pane{usageItem(c.stage), window, 1'700'000'000.0};
    EXPECT_EQ(UsageDetail::tint(pane.item), c.tint);
    EXPECT_NEAR(pane.fillFraction(), c.fill, 1e-9);
    EXPECT_EQ(pane.resetLine().rfind(c.line, 0), 0u) << pane.resetLine();
    const UsageDetail::Layout l = pane.layout(QRectF(0, 32, 460, 120));
    EXPECT_NEAR(l.fill.width(), l.track.width() * c.fill, 1e-9);
  }
}

TEST(UsageDetail, OnlyButtonIsAProminentDismiss) {
  test::ScopedLanguage english(AppLanguage::en);
  UsageWindow window;
  window.agent = Source::codex;
  const UsageDetail pane{usageItem("95"), window, 0};
  ASSERT_EQ(pane.buttons().buttons.size(), 1u);
  EXPECT_EQ(pane.buttons().buttons[0].title, "Dismiss");
  EXPECT_TRUE(pane.buttons().buttons[0].prominent);
  const QRectF frame(0, 32, 460, 120);
  EXPECT_TRUE(pane.click(pane.buttons().rects(pane.layout(frame).buttons)[0].center(), frame));
  EXPECT_FALSE(pane.click(QPointF(40, 40), frame));
  EXPECT_EQ(pane.subtitle().rfind("Codex \u00B7 ", 0), 0u) << pane.subtitle();
}

}  // namespace
}  // namespace tobrisk
