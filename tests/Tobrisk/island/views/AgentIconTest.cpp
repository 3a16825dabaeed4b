#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>

#include "island/views/AgentIcon.h"
#include "island/views/AgentLogo.h"
#include "island/views/SVGPath.h"
#include "island/views/SourceTint.h"

namespace tobrisk {
namespace {

QImage canvas(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The bounds of the pixels painted at all, and the colour of the most opaque one.
struct Ink {
  QRect bounds;
  QColor strongest;
  int count = 0;
};

Ink ink(const QImage& image) {
  Ink result;
  int best = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 0) continue;
      ++result.count;
      result.bounds |= QRect(x, y, 1, 1);
      if (c.alpha() > best) {
        best = c.alpha();
        result.strongest = c;
      }
    }
  return result;
}

void expectSameColour(const QColor& a, const QColor& b) {
  EXPECT_NEAR(a.red(), b.red(), 1);
  EXPECT_NEAR(a.green(), b.green(), 1);
  EXPECT_NEAR(a.blue(), b.blue(), 1);
}

TEST(AgentLogo, EveryAgentHasItsPathsAndEachTextIsReadToTheEnd) {
  struct Case {
    Source source;
    std::size_t paths;
  };
  const Case cases[] = {{Source::claude, 1},      {Source::codex, 1}, {Source::grok, 1},
                        {Source::commandcode, 1}, {Source::devin, 3}, {Source::qwen, 1},
                        {Source::copilot, 1},     {Source::pi, 2},    {Source::kimi, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.source)));
    ASSERT_EQ(logoPaths(c.source).size(), c.paths);
    for (const std::string_view text : logoPaths(c.source)) {
      // A reader that stopped early would never reach the probe appended after the text.
      const QPainterPath probed = SVGPath::parse(std::string(text) + " M100 100 L101 101");
      EXPECT_EQ(probed.currentPosition(), QPointF(101, 101)) << text;
      const QRectF bounds = SVGPath::parse(text).boundingRect();
      EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(bounds)) << text;
    }
    const auto* parsed = AgentLogo::paths(c.source);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->size(), c.paths);
    EXPECT_EQ(AgentLogo::paths(c.source), parsed);  // parsed once, then reused
  }
  for (const Source source : {Source::build, Source::service, Source::git, Source::update}) {
    EXPECT_TRUE(logoPaths(source).empty());
    EXPECT_EQ(AgentLogo::paths(source), nullptr);
  }
}

TEST(AgentLogo, ShapeCentresTheBoxAndFillsItsShorterSide) {
  const AgentLogo::Shape box{{SVGPath::parse("M0 0H24V24H0Z")}};
  EXPECT_EQ(box.path(QRectF(0, 0, 30, 14)).boundingRect(), QRectF(8, 0, 14, 14));
  EXPECT_EQ(box.path(QRectF(10, 20, 12, 48)).boundingRect(), QRectF(10, 38, 12, 12));
  // Paths are filled together even-odd, so a second path over the first cuts a hole.
  const AgentLogo::Shape holed{{SVGPath::parse("M0 0H24V24H0Z"), SVGPath::parse("M8 8H16V16H8Z")}};
  const QPainterPath path = holed.path(QRectF(0, 0, 48, 48));
  EXPECT_TRUE(path.contains(QPointF(4, 4)));
  EXPECT_FALSE(path.contains(QPointF(24, 24)));
}

TEST(AgentIcon, MarksAreCentredInTheirFrameInTheSourcesTint) {
  constexpr double size = 40;
  for (const Source source : allSources) {
    SCOPED_TRACE(std::string(rawValue(source)));
    const AgentIcon icon{source, size, false};
    EXPECT_EQ(icon.frameSize(), QSizeF(52, 40));
    QImage image = canvas(QSize(52, 40));
    {
      QPainter painter(&image);
      icon.paint(painter, QPointF(0, 0), 0);
    }
    const Ink drawn = ink(image);
    ASSERT_GT(drawn.count, 200);
    expectSameColour(drawn.strongest, tint(source));
    EXPECT_EQ(drawn.strongest.alpha(), 255);
    if (isAgent(source)) {
      // The logo's 24-unit box is the 40-point square in the middle of the 52-point frame.
      EXPECT_TRUE(QRect(6, 0, 40, 40).contains(drawn.bounds)) << drawn.bounds.x();
    } else {
      // A symbol fits a square of 90 % of the size and fills it along its longer side.
      EXPECT_TRUE(QRect(8, 2, 36, 36).contains(drawn.bounds));
      EXPECT_GE(std::max(drawn.bounds.width(), drawn.bounds.height()), 35);
      EXPECT_NEAR(drawn.bounds.center().x(), 25.5, 1.0);
    }
  }
}

TEST(AgentIcon, LogoHolesStayEmpty) {
  // The eyes of the copilot logo and the middle ring of qwen's are cut out even-odd.
  struct Case {
    Source source;
    QPointF inside, hole;
  };
  const Case cases[] = {{Source::copilot, {4, 12.5}, {8.5, 11.5}},
                        {Source::qwen, {12, 3.5}, {12, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.source)));
    QImage image = canvas(QSize(31, 24));
    {
      QPainter painter(&image);
      AgentIcon{c.source, 24, false}.paint(painter, QPointF(0, 0), 0);
    }
    // The 24-unit box starts 3.6 points into the 31.2-point frame.
    const auto at = [&](QPointF p) {
      return image.pixelColor(QPoint(int(p.x() + 3.6), int(p.y())));
    };
    EXPECT_EQ(at(c.inside).alpha(), 255);
    EXPECT_EQ(at(c.hole).alpha(), 0);
  }
}

TEST(AgentIcon, OnlyAWorkingIconPulsesAndNeverBelowPointFourFour) {
  const AgentIcon resting{Source::codex, 16, false};
  const AgentIcon working{Source::codex, 16, true};
  EXPECT_EQ(resting.redrawInterval(), std::nullopt);
  EXPECT_EQ(working.redrawInterval(), 0.25);
  double lowest = 1, highest = 0;
  for (double t = 0; t < 4; t += 0.01) {
    EXPECT_EQ(resting.opacity(t), 1.0);
    lowest = std::min(lowest, working.opacity(t));
    highest = std::max(highest, working.opacity(t));
  }
  EXPECT_GE(lowest, 0.44 - 1e-9);
  EXPECT_LT(lowest, 0.45);
  EXPECT_GT(highest, 0.99);
  EXPECT_NEAR(working.opacity(3 * M_PI / 8), 0.44, 1e-9);

  // The pulse reaches the pixels: at its lowest the mark is drawn at 44 % opacity.
  QImage image = canvas(QSize(21, 16));
  {
    QPainter painter(&image);
    working.paint(painter, QPointF(0, 0), 3 * M_PI / 8);
  }
  EXPECT_NEAR(ink(image).strongest.alpha(), 0.44 * 255, 2);
}

}  // namespace
}  // namespace tobrisk
