#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <optional>
#include <string>

#include "island/views/PixelText.h"

namespace tobrisk {
namespace {

QImage render(const PixelText& text, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  text.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

// The pixels that are more than half covered.
QRect litBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
  return box;
}

QFont smallFont() {
  QFont font;
  font.setPixelSize(11);
  return font;
}

TEST(PixelText, DrawsLowerCaseAsCapitalGlyphsCentredAndReadsTheTextAsGiven) {
  const PixelText ok{"ok", 2, Qt::white, smallFont()};
  EXPECT_EQ(ok.pixels(), "OK");
  EXPECT_EQ(ok.size(), QSizeF(22, 14));
  EXPECT_EQ(ok.accessibleLabel(), QStringLiteral("ok"));

  const QImage image = render(ok, {40, 20});
  EXPECT_EQ(litBox(image), QRect(9, 3, 22, 14));
  // O's top row is 01110 and K's is 10001; the empty column between them stays dark.
  EXPECT_EQ(qAlpha(image.pixel(9, 3)), 0);
  EXPECT_EQ(image.pixel(11, 3), QColor(Qt::white).rgba());
  EXPECT_EQ(qAlpha(image.pixel(19, 10)), 0);
  EXPECT_EQ(image.pixel(21, 3), QColor(Qt::white).rgba());
}

TEST(PixelText, TakesTheFallbackFontWholeWhenAnyCharacterLacksAGlyph) {
  for (const char* text : {"caf\u00E9", "", "Build 2 \u2713"}) {
    SCOPED_TRACE(text);
    const PixelText label{text, 2, Qt::white, smallFont()};
    EXPECT_EQ(label.pixels(), std::nullopt);
    const QFontMetricsF metrics(smallFont());
    EXPECT_EQ(label.size(),
              QSizeF(metrics.horizontalAdvance(QString::fromUtf8(text)), metrics.height()));

    QImage expected(80, 20, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
      QPainter painter(&expected);
      painter.setFont(smallFont());
      painter.setPen(Qt::white);
      painter.drawText(QRectF(0, 0, 80, 20), Qt::AlignCenter, QString::fromUtf8(text));
    }
    EXPECT_EQ(render(label, {80, 20}), expected);
  }
}

TEST(FitLine, CutsToOneLineBetweenGraphemeClusters) {
  const QFontMetricsF metrics(smallFont());
  const QString ellipsis(QChar(0x2026));
  EXPECT_EQ(fitLine("Copied", metrics, 200), QStringLiteral("Copied"));
  EXPECT_EQ(fitLine("first\nsecond", metrics, 200), QStringLiteral("first") + ellipsis);

  const QString accented = QString::fromUtf8("cafe\u0301 ").repeated(20);
  const QString family =
      QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(20);
  for (const QString& text :
       {QString("a long notice that cannot fit").repeated(3), accented, family}) {
    SCOPED_TRACE(text.toStdString());
    for (double width : {40.0, 77.0, 121.5}) {
      const QString line = fitLine(text, metrics, width);
      ASSERT_TRUE(line.endsWith(ellipsis));
      EXPECT_LE(metrics.horizontalAdvance(line), width);
      const QString kept = line.chopped(1);
      EXPECT_TRUE(text.startsWith(kept));
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
      finder.setPosition(kept.size());
      EXPECT_TRUE(finder.isAtBoundary());
    }
  }
  // No room at all still says that something was cut.
  EXPECT_EQ(fitLine("Copied", metrics, 0), ellipsis);
}

TEST(PixelTitle, UsesThePixelFaceAtTwentyFourElseSemiboldSystemTextAtTwenty) {
  const QFont pixel = PixelTitle::font(true);
  EXPECT_EQ(pixel.family(), QStringLiteral("Ark Pixel 12px Prop zh-Hans"));
  EXPECT_EQ(pixel.pixelSize(), 24);

  const QFont system = PixelTitle::font(false);
  EXPECT_EQ(system.family(), QGuiApplication::font().family());
  EXPECT_EQ(system.pixelSize(), 20);
  EXPECT_EQ(system.weight(), QFont::DemiBold);

  // The app carries no font file, so a heading here is the system text unless the machine has
  // the face installed.
  QLabel heading("Settings");
  pixelTitle(heading);
  EXPECT_EQ(heading.font().pixelSize(), PixelTitle::available() ? 24 : 20);
}

}  // namespace
}  // namespace tobrisk
