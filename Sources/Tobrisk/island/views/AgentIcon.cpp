#include "island/views/AgentIcon.h"

#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "island/views/AgentLogo.h"
#include "island/views/SVGPath.h"
#include "island/views/SourceTint.h"

namespace tobrisk {

namespace {

QPainterPath hammer() {
  QPainterPath path = SVGPath::parse(
      "M3 4H14L19 6.5V9.5H16.5V8.5H3Z"
      "M8 8.5H11.5V20.5A1.75 1.75 0 0 1 8 20.5Z");
  // Tilted, the way a hammer is drawn when it is struck.
  QTransform tilt;
  tilt.translate(12, 12).rotate(35).translate(-12, -12);
  path = tilt.map(path);
  path.setFillRule(Qt::WindingFill);
  return path;
}

QPainterPath serverRack() {
  QPainterPath path = SVGPath::parse(
      "M4.5 3H19.5A1.5 1.5 0 0 1 21 4.5V6.5A1.5 1.5 0 0 1 19.5 8H4.5A1.5 1.5 0 0 1 3 6.5V4.5"
      "A1.5 1.5 0 0 1 4.5 3ZM16.5 5.5a1 1 0 1 0 2 0a1 1 0 1 0-2 0zM6 5h5v1h-5z"
      "M4.5 9.5H19.5A1.5 1.5 0 0 1 21 11V13A1.5 1.5 0 0 1 19.5 14.5H4.5A1.5 1.5 0 0 1 3 13V11"
      "A1.5 1.5 0 0 1 4.5 9.5ZM16.5 12a1 1 0 1 0 2 0a1 1 0 1 0-2 0zM6 11.5h5v1h-5z"
      "M4.5 16H19.5A1.5 1.5 0 0 1 21 17.5V19.5A1.5 1.5 0 0 1 19.5 21H4.5A1.5 1.5 0 0 1 3 19.5"
      "V17.5A1.5 1.5 0 0 1 4.5 16ZM16.5 18.5a1 1 0 1 0 2 0a1 1 0 1 0-2 0zM6 18h5v1h-5z");
  path.setFillRule(Qt::OddEvenFill);
  return path;
}

QPainterPath branch() {
  QPainterPathStroker stroker;
  stroker.setWidth(2);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  QPainterPath path = stroker.createStroke(SVGPath::parse("M7 21V6M7 15C7 11 17 12 17 8V6"));
  path = path.united(SVGPath::parse("M7 2L10.5 6.5H3.5ZM17 2L20.5 6.5H13.5Z"));
  path.setFillRule(Qt::WindingFill);
  return path;
}

QPainterPath windowTopThird() {
  QPainterPath path = SVGPath::parse(
      "M5 4H19A3 3 0 0 1 22 7V17A3 3 0 0 1 19 20H5A3 3 0 0 1 2 17V7A3 3 0 0 1 5 4Z"
      "M5.2 5.8H18.8A1.4 1.4 0 0 1 20.2 7.2V16.8A1.4 1.4 0 0 1 18.8 18.2H5.2A1.4 1.4 0 0 1 3.8 "
      "16.8V7.2A1.4 1.4 0 0 1 5.2 5.8Z"
      "M5.9 7.3H18.1A0.6 0.6 0 0 1 18.7 7.9V10.2A0.6 0.6 0 0 1 18.1 10.8H5.9A0.6 0.6 0 0 1 5.3 "
      "10.2V7.9A0.6 0.6 0 0 1 5.9 7.3Z");
  path.setFillRule(Qt::OddEvenFill);
  return path;
}

// `path` scaled to fit `box` by its aspect ratio and centred there.
QPainterPath fitted(const QPainterPath& path, const QRectF& box) {
  const QRectF bounds = path.boundingRect();
  if (bounds.width() <= 0 || bounds.height() <= 0) return {};
  const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
  const QPointF centre = box.center();
  QTransform transform = QTransform::fromTranslate(centre.x(), centre.y());
  transform.scale(scale, scale);
  transform.translate(-bounds.center().x(), -bounds.center().y());
  QPainterPath result = transform.map(path);
  result.setFillRule(path.fillRule());
  return result;
}

}  // namespace

QSizeF AgentIcon::frameSize() const { return {size * 1.3, size}; }

double AgentIcon::opacity(double t) const { return working ? 0.72 + 0.28 * std::sin(4 * t) : 1.0; }

std::optional<double> AgentIcon::redrawInterval() const {
  if (!working) return std::nullopt;
  return 0.25;
}

QPainterPath AgentIcon::symbol(Source source) {
  switch (source) {
    // Built once each and never changed, like the logos.
    case Source::build: {
      static const QPainterPath path = hammer();
      return path;
    }
    case Source::service: {
      static const QPainterPath path = serverRack();
      return path;
    }
    case Source::git: {
      static const QPainterPath path = branch();
      return path;
    }
    case Source::update: {
      static const QPainterPath path = windowTopThird();
      return path;
    }
    default:
      return {};
  }
}

void AgentIcon::paint(QPainter& painter, const QPointF& origin, double t) const {
  const QRectF frame(origin, frameSize());
  QPainterPath mark;
  if (const auto* logo = AgentLogo::paths(source)) {
    const QRectF box(frame.center().x() - size / 2, frame.center().y() - size / 2, size, size);
    mark = AgentLogo::Shape{*logo}.path(box);
  } else {
    const double side = 0.9 * size;
    const QRectF box(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    mark = fitted(symbol(source), box);
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setOpacity(painter.opacity() * opacity(t));
  painter.fillPath(mark, tint(source));
  painter.restore();
}

}  // namespace tobrisk
