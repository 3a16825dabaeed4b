#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <utility>

#include "island/views/PixelGlyph.h"

namespace tobrisk {
namespace {

TEST(PixelGlyph, BitmapOnesBecomeCentresFourUnitsApart) {
  const std::string_view rows[] = {"10000001", "00000000", "01000000"};
  const std::vector<QPointF> expected = {{2, 2}, {30, 2}, {6, 10}};
  EXPECT_EQ(PixelGlyph::bitmap(rows), expected);
}

TEST(PixelSquares, SquaresOfFiveUnitsScaleFromTheTopLeftCorner) {
  const PixelSquares squares{{{2, 2}, {15, 27}}};
  const QList<QPolygonF> unit = squares.path(QRectF(0, 0, 32, 32)).toSubpathPolygons();
  ASSERT_EQ(unit.size(), 2);
  EXPECT_EQ(unit[0].boundingRect(), QRectF(-0.5, -0.5, 5, 5));
  EXPECT_EQ(unit[1].boundingRect(), QRectF(12.5, 24.5, 5, 5));
  // In a wider rectangle the shorter side sets the unit, and the grid is not centred.
  const QList<QPolygonF> wide = squares.path(QRectF(10, 20, 64, 40)).toSubpathPolygons();
  ASSERT_EQ(wide.size(), 2);
  EXPECT_EQ(wide[1].boundingRect(), QRectF(10 + 1.25 * 12.5, 20 + 1.25 * 24.5, 6.25, 6.25));
}

std::string render(PixelGlyph::Kind kind) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    PixelGlyph{kind, 32, Qt::white}.paint(painter, QPointF(0, 0));
  }
  // One character per 4-unit cell, read at the cell's centre.
  std::string art;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) art += image.pixelColor(4 * c + 2, 4 * r + 2).alpha() ? '#' : '.';
    art += '\n';
  }
  return art;
}

TEST(PixelGlyph, GlyphsDrawTheirBitmapsWithoutSeams) {
  EXPECT_EQ(render(PixelGlyph::Kind::failed),
            "...##...\n"
            "...##...\n"
            "...##...\n"
            "...##...\n"
            "...##...\n"
            "........\n"
            "...##...\n"
            "...##...\n");
  // Overlapping squares leave no gap between neighbours: the padlock's bottom row is solid.
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    PixelGlyph{PixelGlyph::Kind::locked, 32, Qt::white}.paint(painter, QPointF(0, 0));
  }
  for (int x = 0; x < 32; ++x) EXPECT_EQ(image.pixelColor(x, 30).alpha(), 255) << x;
}

TEST(PixelGlyph, EveryKindHasItsOwnPixelsInsideTheGrid) {
  std::set<std::vector<std::pair<double, double>>> seen;
  for (const PixelGlyph::Kind kind : allPixelGlyphKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::vector<QPointF> pixels = PixelGlyph::pixels(kind);
    ASSERT_FALSE(pixels.empty());
    std::vector<std::pair<double, double>> key;
    for (const QPointF& p : pixels) {
      EXPECT_TRUE(p.x() >= 2 && p.x() <= 30 && p.y() >= 2 && p.y() <= 30);
      key.emplace_back(p.x(), p.y());
    }
    EXPECT_TRUE(seen.insert(key).second);
  }
}

}  // namespace
}  // namespace tobrisk
