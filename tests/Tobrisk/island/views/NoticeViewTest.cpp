#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "ScopedLanguage.h"
#include "app/L10n.h"
#include "island/views/NoticeView.h"

namespace tobrisk {
namespace {

const QRectF floating(0, 0, NoticeView::floatingWidth, NoticeView::height);
const char* const longText =
    "Could not restart the container because the Docker daemon did not answer in time";

QImage render(const NoticeView& notice, const QRectF& frame, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  notice.paint(painter, frame);
  return image;
}

TEST(NoticeView, CutsALongNoticeToOneLineInsideItsPadding) {
  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare);
    const NoticeView notice{longText, bare};
    const double padding = bare ? 14 : 12;
    const NoticeView::Layout layout = notice.layout(floating);
    EXPECT_TRUE(layout.line.endsWith(QChar(0x2026)));
    EXPECT_DOUBLE_EQ(layout.symbol.left(), padding);
    EXPECT_DOUBLE_EQ(layout.text.left(), padding + NoticeView::symbolSize + NoticeView::spacing);
    EXPECT_LE(layout.text.right(), floating.width() - padding);
    EXPECT_LE(QFontMetricsF(NoticeView::font()).horizontalAdvance(layout.line),
              layout.text.width() + 1e-9);
    EXPECT_GT(layout.text.right(), floating.width() - padding - 12);  // the room is used
    EXPECT_EQ(layout.capsule.has_value(), !bare);
  }
}

TEST(NoticeView, CentresAShortNoticeAndMeasuresItsWholeLine) {
  const NoticeView notice{"Copied", false};
  const NoticeView::Layout layout = notice.layout(floating);
  EXPECT_EQ(layout.line, QStringLiteral("Copied"));
  EXPECT_NEAR(layout.symbol.left() - floating.left(), floating.right() - layout.text.right(), 1e-9);
  EXPECT_NEAR(layout.symbol.center().y(), floating.center().y(), 1e-9);
  EXPECT_NEAR(layout.text.center().y(), floating.center().y(), 1e-9);

  const double textWidth = QFontMetricsF(NoticeView::font()).horizontalAdvance("Copied");
  EXPECT_DOUBLE_EQ(notice.size().width(), 24 + 11 + 6 + textWidth);
  EXPECT_DOUBLE_EQ((NoticeView{"Copied", true}).size().width(), 28 + 11 + 6 + textWidth);
  EXPECT_EQ(notice.accessibleLabel(), QStringLiteral("Copied"));
}

TEST(NoticeView, OnlyTheFloatingNoticeHasACapsuleAndShadow) {
  const QRectF frame(10, 10, NoticeView::floatingWidth, NoticeView::height);
  const QSize size(280, 48);
  const QImage floatingImage = render(NoticeView{"Copied", false}, frame, size);
  EXPECT_EQ(floatingImage.pixel(30, 24), QColor(Qt::black).rgba());  // capsule beside the text
  EXPECT_GT(qAlpha(floatingImage.pixel(140, 39)), 0);                // shadow under it
  EXPECT_EQ(qAlpha(floatingImage.pixel(140, 46)), 0);

  const QImage bareImage = render(NoticeView{"Copied", true}, frame, size);
  const NoticeView::Layout layout = NoticeView{"Copied", true}.layout(frame);
  const QRectF content = layout.symbol.united(layout.text).adjusted(-1, -1, 1, 1);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      if (!content.contains(QPointF(x + 0.5, y + 0.5))) {
        ASSERT_EQ(qAlpha(bareImage.pixel(x, y)), 0) << x << "," << y;
      }
  // What is drawn is white text and symbol, never black.
  int white = 0;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      if (qAlpha(bareImage.pixel(x, y)) == 255) {
        EXPECT_EQ(bareImage.pixel(x, y), QColor(Qt::white).rgba());
        ++white;
      }
  EXPECT_GT(white, 0);
}

}  // namespace
}  // namespace tobrisk

namespace tobrisk {
namespace {

// Every notice the app shows fits its notice whole, in each language: 260 points wide in the body
// (bare) and under the island (floating). Names and ports take typical lengths.
TEST(NoticeView, EveryNoticeOfTheAppFitsItsWidthInEachLanguage) {
  const char* const fixed[] = {
      "That path is not there any more", "Source temporarily unavailable",
      "Updates need the installed app.", "This build has no update signing key.",
      "Couldn't check for updates", "A preview: nothing was installed.",
      "Session has ended", "Opened terminal, pane not found", "Opened app, tab not found",
      "Couldn't find the host app", "Log file is gone", "Copied"};
  const std::pair<const char*, const char*> templated[] = {
      {"Version %@ is the latest.", "1.0.0"}, {"Restarting %@\u2026", "web-app"},
      {"%@ restarted", "web-app"},             {"Couldn't restart %@", "web-app"},
      {"Port %@ is free", "3000"},             {"Couldn't stop port %@", "3000"}};
  test::ScopedLanguage language(AppLanguage::en);
  for (AppLanguage chosen : {AppLanguage::en, AppLanguage::zh}) {
    language.set(chosen);
    std::vector<std::string> texts;
    for (const char* text : fixed) texts.push_back(tr(text));
    for (const auto& [text, argument] : templated) texts.push_back(tr(text, argument));
    for (const std::string& text : texts) {
      SCOPED_TRACE(text);
      for (bool bare : {true, false}) {
        const NoticeView notice{text, bare};
        const QRectF frame(0, 0, NoticeView::floatingWidth, bare ? 32 : NoticeView::height);
        EXPECT_EQ(notice.layout(frame).line.toStdString(), text) << (bare ? "bare" : "floating");
      }
    }
  }
}

}  // namespace
}  // namespace tobrisk
