#include "island/views/BubbleChrome.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "island/views/GooLayer.h"

namespace tobrisk {

double morphRamp(double p, double start, double length) {
  return std::clamp((p - start) / length, 0.0, 1.0);
}

double smoothStep(double x) {
  const double c = std::clamp(x, 0.0, 1.0);
  return c * c * (3 - 2 * c);
}

QPainterPath BubbleChrome::capsule(const QRectF& rect) {
  QPainterPath path;
  const double radius = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QPainterPath BubbleChrome::tail(double x, double top, double grow) {
  QPainterPath path;
  const double h = tailHeight * grow;
  if (h <= 0.1) return path;
  const QRectF r(x - tailWidth / 2, top - h, tailWidth, h + 1);
  path.moveTo(r.left(), r.bottom());
  path.cubicTo(QPointF(r.left() + 0.25 * r.width(), r.bottom()),
               QPointF(r.center().x() - 0.12 * r.width(), r.top() + 0.42 * r.height()),
               QPointF(r.center().x(), r.top()));
  path.cubicTo(QPointF(r.center().x() + 0.12 * r.width(), r.top() + 0.42 * r.height()),
               QPointF(r.right() - 0.25 * r.width(), r.bottom()), QPointF(r.right(), r.bottom()));
  path.closeSubpath();
  return path;
}

BubbleChrome::Frame BubbleChrome::frame() const {
  const double W = size.width(), H = size.height();
  Frame f;
  const double p = std::clamp(separation, 0.0, 1.0);
  f.p = p;
  f.yOffset = -(1 - (p + 0.3 * std::sin(std::numbers::pi * p))) * (10 + H);
  const double w0 = std::min(W, 1.15 * H);
  const double g = smoothStep(morphRamp(p, 0.45, 0.45));
  const double width = w0 + g * (W - w0);
  const double anchor = aimX.value_or(W / 2);
  const double cx0 = std::min(std::max(anchor, w0 / 2), std::max(W - w0 / 2, w0 / 2));
  const double cx = cx0 + g * (W / 2 - cx0);
  f.body = QRectF(cx - width / 2, bodyTop + f.yOffset, width, H);
  const double grow = smoothStep(morphRamp(p, 0.55, 0.45));
  f.blur = (1 - smoothStep(morphRamp(p, 0.6, 0.35))) * smoothStep(morphRamp(p, 0, 0.15)) * 0.2 * H;
  if (aimX) {
    const double low = H / 2 + tailMargin;
    const double tx = std::min(std::max(*aimX, low), std::max(W - low, low));
    f.tail = tail(tx, bodyTop, grow);
  }
  f.rim = smoothStep(morphRamp(p, 0.85, 0.15));
  f.shadow = shadowOpacity * smoothStep(morphRamp(p, 0.3, 0.4));
  if (f.goo()) {
    const double q = morphRamp(p, 0.2, 0.5);
    const double nw = 0.5 * H * (1 - smoothStep(q));
    const double nx = std::clamp(std::clamp(cx, islandLower, std::max(islandLower, islandUpper)),
                                 0.0, std::max(W, 0.0));
    const double yTop = 3;
    const double yBottom = 0.35 * H + bodyTop + f.yOffset;
    if (nw > 0.1 * H && yTop < yBottom) {
      const double half = nw / 2;
      const double mx = (cx + nx) / 2, my = (yTop + yBottom) / 2;
      f.neck.moveTo(nx - 0.6 * H, yTop);
      f.neck.quadTo(QPointF(mx - half, my), QPointF(cx - 0.3 * H, yBottom));
      f.neck.lineTo(cx + 0.3 * H, yBottom);
      f.neck.quadTo(QPointF(mx + half, my), QPointF(nx + 0.6 * H, yTop));
      f.neck.closeSubpath();
    }
    f.islandEdgeRect = QRectF(islandLower, 0, std::max(0.0, islandUpper - islandLower), islandEdge)
                           .intersected(QRectF(0, -100, W, 400));
  }
  return f;
}

void BubbleChrome::paint(QPainter& painter, const QPointF& origin) const {
  const Frame f = frame();
  const double W = size.width(), H = size.height();
  const QRectF canvas(origin, QSizeF(W, H + bodyTop));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setClipRect(canvas, Qt::IntersectClip);
  painter.translate(origin);
  QPainterPath shape = capsule(f.body);
  shape.setFillRule(Qt::WindingFill);
  if (!f.tail.isEmpty()) shape.addPath(f.tail);
  if (!f.goo()) {
    // The shadow as soft rings around the settled shape, then the shape and its rim.
    if (f.shadow > 0.001) {
      const int rings = static_cast<int>(shadowRadius);
      painter.setPen(Qt::NoPen);
      for (int ring = rings; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * f.shadow / rings * 1.4)));
        QPainterPath grown = capsule(f.body.adjusted(-ring, -ring, ring, ring));
        painter.drawPath(grown - shape);
      }
    }
    painter.fillPath(shape, Qt::black);
    if (f.rim > 0) {
      QPainterPath outline = capsule(QRectF(0, bodyTop, W, H));
      outline.setFillRule(Qt::WindingFill);
      if (aimX && !f.tail.isEmpty()) outline = outline.united(f.tail);
      QColor rim(Qt::white);
      rim.setAlphaF(static_cast<float>(rimOpacity * f.rim));
      painter.setPen(QPen(rim, rimWidth));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(outline);
    }
  } else {
    GooLayer::paint(painter, QRectF(0, 0, W, H + bodyTop), f.blur, Qt::black, [&](QPainter& layer) {
      layer.fillPath(shape, Qt::black);
      if (!f.neck.isEmpty()) layer.fillPath(f.neck, Qt::black);
      if (!f.islandEdgeRect.isEmpty()) layer.fillRect(f.islandEdgeRect, Qt::black);
    });
  }
  painter.restore();
}

}  // namespace tobrisk
