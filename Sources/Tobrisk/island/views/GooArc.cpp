#include "island/views/GooArc.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "island/views/BubbleChrome.h"
#include "island/views/GooLayer.h"

namespace tobrisk {

QPointF GooArc::arcPoint(double t, double pull) const {
  const double F = realFlare;
  const double u = 1 - t;
  const double lambda = std::max(std::hypot(u, t), 0.0001);
  const QPointF near(wall.x() + F * t * t - 4.8 * u / lambda,
                     wall.y() + F * u * u - 4.8 * t / lambda);
  const QPointF far(wall.x() + 18 * t * t + 7 * u / lambda, wall.y() + 18 * u * u + 7 * t / lambda);
  return near + pull * (far - near);
}

GooArc::Frame GooArc::frame() const {
  Frame f;
  const double p = std::clamp(separation, 0.0, 1.0);
  f.p = p;
  f.pull = p + 0.3 * std::sin(std::numbers::pi * p);
  const double a = smoothStep((p - 0.5) / 0.45);
  f.halfSpan = std::max(0.5 * a, 0.02);
  f.strokeWidth = 8.8 - 4.8 * a;
  f.blur = smoothStep(p / 0.15) * 1.6 * (1 - smoothStep((p - 0.6) / 0.35));
  f.neck = 4.4 * (1 - smoothStep((p - 0.2) / 0.5));
  for (int i = 0; i < points; ++i) {
    const double t = (0.5 - f.halfSpan) + 2 * f.halfSpan * i / (points - 1);
    const QPointF point = arcPoint(t, f.pull);
    if (i == 0) {
      f.arc.moveTo(point);
    } else {
      f.arc.lineTo(point);
    }
  }
  return f;
}

void GooArc::paint(QPainter& painter, const QRectF& drawing) const {
  const Frame f = frame();
  if (f.p <= 0.001) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(drawing.topLeft());
  if (!f.goo()) {
    QPen pen(Qt::black, f.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(f.arc, pen);
    painter.restore();
    return;
  }
  const double F = realFlare;
  GooLayer::paint(painter, QRectF(QPointF(0, 0), drawing.size()), f.blur, Qt::black,
                  [&](QPainter& layer) {
                    layer.strokePath(f.arc, QPen(Qt::black, f.strokeWidth + 0.4 * f.blur,
                                                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    if (f.neck > 0.72) {
                      const double l = std::max(std::hypot(0.5, 0.5), 0.0001);
                      const QPointF A(wall.x() + F / 4 - 2 / l, wall.y() + F / 4 - 2 / l);
                      const QPointF E = arcPoint(0.5, f.pull);
                      const QPointF d = E - A;
                      const double L = std::max(std::hypot(d.x(), d.y()), 0.001);
                      const QPointF n(-d.y() / L, d.x() / L);
                      const QPointF M = A + d / 2;
                      QPainterPath neck;
                      neck.moveTo(A + 5.2 * n);
                      neck.quadTo(M + (f.neck / 2) * n, E + 2.8 * n);
                      neck.lineTo(E - 2.8 * n);
                      neck.quadTo(M - (f.neck / 2) * n, A - 5.2 * n);
                      neck.closeSubpath();
                      layer.fillPath(neck, Qt::black);
                    }
                    const double w = 1.6 * f.blur + 4;
                    QPainterPath band;
                    for (int i = 0; i < points; ++i) {
                      const double t = static_cast<double>(i) / (points - 1);
                      const double u = 1 - t;
                      const double lambda = std::max(std::hypot(u, t), 0.0001);
                      const QPointF point(wall.x() + F * t * t - (w / 2) * u / lambda,
                                          wall.y() + F * u * u - (w / 2) * t / lambda);
                      if (i == 0) {
                        band.moveTo(point);
                      } else {
                        band.lineTo(point);
                      }
                    }
                    QPen pen(Qt::black, w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
                    pen.setMiterLimit(10);
                    layer.strokePath(band, pen);
                  });
  painter.restore();
}

}  // namespace tobrisk
