#include "island/views/StateGlyph.h"

#include "island/views/GooDots.h"
#include "island/views/IslandText.h"
#include "island/views/PixelGlyph.h"
#include "island/views/SourceTint.h"

namespace tobrisk {

namespace {

using IslandText::white;

}  // namespace

StateGlyph::Content StateGlyph::content() const {
  switch (item.display) {
    case DisplayState::awaiting:
      return Content::permission;
    case DisplayState::failed:
      return Content::failed;
    case DisplayState::working:
      if (item.record.source == Source::update &&
          (item.record.lastEvent == "available" || item.record.lastEvent == "ready")) {
        return Content::update;
      }
      return Content::dots;
    case DisplayState::compacting:
      return Content::compacting;
    case DisplayState::stale:
      return Content::stale;
    case DisplayState::done:
      return Content::check;
  }
  return Content::dots;
}

QColor StateGlyph::color() const {
  switch (content()) {
    case Content::permission:
      return {255, 214, 10};
    case Content::failed:
      return {255, 69, 58};
    case Content::update:
      return tint(Source::update);
    case Content::dots:
      return tint(item.record.source);
    case Content::compacting:
    case Content::stale:
      return white(0.6);
    case Content::check:
      return {48, 209, 88};
  }
  return Qt::white;
}

std::optional<double> StateGlyph::redrawInterval() const {
  if (content() != Content::dots) return std::nullopt;
  return GooDots{color(), size + 2, std::nullopt}.redrawInterval();
}

void StateGlyph::paint(QPainter& painter, const QPointF& origin, double t) const {
  auto glyph = [&](PixelGlyph::Kind kind) {
    PixelGlyph{kind, size, color()}.paint(painter, origin + QPointF(1, 1));
  };
  switch (content()) {
    case Content::permission:
      glyph(PixelGlyph::Kind::permission);
      break;
    case Content::failed:
      glyph(PixelGlyph::Kind::failed);
      break;
    case Content::update:
      glyph(PixelGlyph::Kind::update);
      break;
    case Content::dots:
      GooDots{color(), size + 2, std::nullopt}.paint(painter, origin, t);
      break;
    case Content::compacting:
      glyph(PixelGlyph::Kind::compacting);
      break;
    case Content::stale:
      glyph(PixelGlyph::Kind::stale);
      break;
    case Content::check:
      glyph(PixelGlyph::Kind::check);
      break;
  }
}

}  // namespace tobrisk
