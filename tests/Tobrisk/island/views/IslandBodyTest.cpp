#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "IslandSources.h"
#include "ScopedLanguage.h"
#include "island/Labels.h"
#include "island/views/IslandBody.h"

namespace tobrisk {
namespace {

IslandItem item(Source source, const std::string& id, std::optional<std::string> tool = {},
                std::optional<std::string> lastEvent = {}) {
  IslandItem made;
  made.record = SessionRecord(source, id, "/w/" + id, 1'700'000'000.0);
  made.record.state = SessionState::working;
  made.record.tool = std::move(tool);
  made.record.lastEvent = std::move(lastEvent);
  made.id = made.record.key();
  return made;
}

IslandMetrics metrics() {
  IslandMetrics made;
  made.notchWidth = 200;
  made.notchHeight = 32;
  return made;
}

TEST(IslandBody, RadiiShadowAndTopLineFollowExpansionWithAnItem) {
  struct Case {
    const char* name;
    bool withItem;
    bool expanded;
    NotchShape shape;
    double shadow;
  };
  const Case cases[] = {
      {"collapsed item", true, false, {6, 14}, 0},
      {"expanded item", true, true, {18, 24}, 6},
      {"expanded without item", false, true, {6, 14}, 0},
      {"idle", false, false, {6, 14}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IslandBody body;
    if (c.withItem) body.item = item(Source::claude, "a");
    body.expanded = c.expanded;
    EXPECT_EQ(body.shape(), c.shape);
    EXPECT_EQ(body.shadowRadius(), c.shadow);
    const QRectF line = IslandBody::topLine({100, 0, 200, 80}, body.topRadius());
    EXPECT_EQ(line, QRectF(100 + c.shape.topRadius, 0, 200 - 2 * c.shape.topRadius, 1));
  }
}

TEST(IslandBody, ContentDetailAndLabelFallBackInOrder) {
  test::ScopedLanguage english(AppLanguage::en);
  IslandBody body;
  body.metrics = metrics();
  EXPECT_EQ(body.content(), IslandBody::Content::none);
  EXPECT_EQ(body.accessibleLabel(), "Tobrisk, idle");
  body.notice = "Copied";
  EXPECT_EQ(body.content(), IslandBody::Content::notice);
  EXPECT_EQ(body.accessibleLabel(), "Copied");
  body.item = item(Source::update, "u");
  body.expanded = true;
  EXPECT_EQ(body.contentKey(), "update-u");
  EXPECT_EQ(body.accessibleLabel(), Labels::accessibility(*body.item));
  EXPECT_TRUE(body.showsUpdateDetail());
  body.item = item(Source::codex, "x");
  EXPECT_FALSE(body.showsUpdateDetail());
  const QRectF frame(100, 0, 300, 200);
  EXPECT_EQ(body.rowRect(frame), QRectF(100, 0, 300, 32));
  EXPECT_EQ(body.detailRect(frame), QRectF(100, 32, 300, 168));
}

class IslandBodyTap : public ::testing::Test, protected test::IslandSources {};

TEST_F(IslandBodyTap, PinsEveryItemButTheSecretClipboardCard) {
  struct Case {
    const char* name;
    std::optional<IslandItem> item;
    bool pins;
  };
  const Case cases[] = {
      {"idle notch", std::nullopt, false},
      {"secret clipboard card", item(Source::git, "cb", "Clipboard", "secret"), false},
      {"other clipboard card", item(Source::git, "cb", "Clipboard", "json"), true},
      {"a secret event on a non-clipboard item", item(Source::git, "g", "CI", "secret"), true},
      {"agent", item(Source::claude, "a"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = makeModel(metrics());
    IslandBody body;
    body.item = c.item;
    body.notice = "note";
    EXPECT_EQ(body.tap(*model), c.pins);
    EXPECT_EQ(model->pinned(), c.pins);
  }
}

QImage render(const IslandBody& body, const QRectF& frame) {
  QImage image(640, 440, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  body.paint(painter, frame, body.settledLook());
  return image;
}

TEST(IslandBody, DrawsTheNotchShapeAndAShadowOnlyWhenExpanded) {
  IslandBody body;
  body.metrics = metrics();
  body.metrics.hasNotch = true;  // so the row leaves the middle of the shape empty
  body.item = item(Source::claude, "a");
  const QRectF collapsed(220, 0, 200, 32);
  const QImage small = render(body, collapsed);
  EXPECT_EQ(qAlpha(small.pixel(320, 16)), 255);
  EXPECT_EQ(small.pixel(320, 16) & 0xFFFFFF, 0u);
  // The top edge is black right out to the ears; the rounded bottom corners are cut away.
  EXPECT_EQ(qAlpha(small.pixel(227, 0)), 255);
  EXPECT_EQ(qAlpha(small.pixel(412, 0)), 255);
  EXPECT_EQ(qAlpha(small.pixel(227, 31)), 0);
  EXPECT_EQ(qAlpha(small.pixel(226 + 14, 30)), 255);
  EXPECT_EQ(qAlpha(small.pixel(320, 34)), 0);

  body.expanded = true;
  const QRectF tall(160, 0, 320, 184);
  const QImage big = render(body, tall);
  EXPECT_EQ(qAlpha(big.pixel(320, 150)), 255);
  EXPECT_LT(qAlpha(big.pixel(160 + 18 + 2, 182)), 128) << "the corner is cut, only shadow is left";
  EXPECT_GT(qAlpha(big.pixel(320, 186)), 0) << "the shadow below the expanded body";
  EXPECT_EQ(qAlpha(big.pixel(320, 195)), 0);
}

}  // namespace
}  // namespace tobrisk
