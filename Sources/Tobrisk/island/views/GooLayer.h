#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <functional>

class QPainter;

namespace tobrisk {

// The liquid look of shapes that melt together: they are drawn in black into a small image,
// blurred, and every pixel at least half covered is filled with the colour (an alpha threshold
// of 0.5 … 1 with a narrow ramp for smooth edges). Used only while a shape is in motion; settled
// shapes are drawn plainly.
namespace GooLayer {

// Blurs the alpha of `image` (premultiplied ARGB) with a gaussian of standard deviation `sigma`
// pixels, approximated by three box passes.
void blurAlpha(QImage& image, double sigma);
// Keeps the pixels whose alpha is at least `minimum` (0 … 1) as `color`, opaque; clears the rest.
void threshold(QImage& image, double minimum, const QColor& color);

// Draws `shapes` (in the painter's coordinates, clipped to `canvas`) through the blur of
// `radius` points and the threshold, into `painter` at the canvas. The image matches the
// painter's device pixel ratio.
void paint(QPainter& painter, const QRectF& canvas, double radius, const QColor& color,
           const std::function<void(QPainter&)>& shapes);

}  // namespace GooLayer
}  // namespace tobrisk
