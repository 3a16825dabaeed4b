#include "island/views/GooLayer.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tobrisk::GooLayer {

namespace {

// One box pass of half-width r over a line of alpha values.
void boxLine(const std::vector<int>& in, std::vector<int>& out, int r) {
  const int n = static_cast<int>(in.size());
  const int window = 2 * r + 1;
  long sum = 0;
  for (int i = -r; i <= r; ++i) sum += in[static_cast<std::size_t>(std::clamp(i, 0, n - 1))];
  for (int i = 0; i < n; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<int>(sum / window);
    const int add = std::min(i + r + 1, n - 1);
    const int drop = std::max(i - r, 0);
    sum += in[static_cast<std::size_t>(add)] - in[static_cast<std::size_t>(drop)];
  }
}

}  // namespace

void blurAlpha(QImage& image, double sigma) {
  if (sigma <= 0.1 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Three box passes of this half-width approach a gaussian of the given deviation.
  const int r =
      std::max(1, static_cast<int>(std::lround(std::sqrt(4.0 * sigma * sigma + 1) / 2 - 0.5)));
  const int w = image.width(), h = image.height();
  std::vector<int> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y * w + x)] = qAlpha(line[x]);
  }
  std::vector<int> in, out;
  for (int pass = 0; pass < 3; ++pass) {
    in.resize(static_cast<std::size_t>(w));
    out.resize(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
      std::copy_n(alpha.begin() + y * w, w, in.begin());
      boxLine(in, out, r);
      std::copy_n(out.begin(), w, alpha.begin() + y * w);
    }
    in.resize(static_cast<std::size_t>(h));
    out.resize(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y)
        in[static_cast<std::size_t>(y)] = alpha[static_cast<std::size_t>(y * w + x)];
      boxLine(in, out, r);
      for (int y = 0; y < h; ++y)
        alpha[static_cast<std::size_t>(y * w + x)] = out[static_cast<std::size_t>(y)];
    }
  }
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y * w + x)]);
  }
}

void threshold(QImage& image, double minimum, const QColor& color) {
  if (image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A ramp of a few alpha steps around the threshold keeps the edge antialiased.
  const double ramp = 0.06;
  const double low = minimum - ramp / 2;
  const int r = color.red(), g = color.green(), b = color.blue();
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double a = std::clamp((qAlpha(line[x]) / 255.0 - low) / ramp, 0.0, 1.0);
      const int alpha = static_cast<int>(std::lround(a * 255));
      line[x] = qRgba(r * alpha / 255, g * alpha / 255, b * alpha / 255, alpha);
    }
  }
}

void paint(QPainter& painter, const QRectF& canvas, double radius, const QColor& color,
           const std::function<void(QPainter&)>& shapes) {
  if (canvas.isEmpty()) return;
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& world = painter.worldTransform();
  const double scale = ratio * std::max(std::hypot(world.m11(), world.m12()), 0.01);
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(canvas.width() * scale))),
                     std::max(1, static_cast<int>(std::ceil(canvas.height() * scale))));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter layer(&image);
    layer.setRenderHint(QPainter::Antialiasing, true);
    layer.scale(scale, scale);
    layer.translate(-canvas.topLeft());
    layer.setClipRect(canvas);
    layer.setPen(Qt::NoPen);
    layer.setBrush(Qt::black);
    shapes(layer);
  }
  // The radius is taken as the deviation of the blur, as the platform filters do.
  blurAlpha(image, radius * scale);
  threshold(image, 0.5, color);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(canvas, image);
  painter.restore();
}

}  // namespace tobrisk::GooLayer
