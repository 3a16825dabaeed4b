#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tobrisk {

// The small black capsules that float beside the island (the overflow chip, the notice).
namespace IslandCapsule {

inline constexpr double borderWidth = 0.5;
inline constexpr double borderOpacity = 0.12;
inline constexpr double shadowOpacity = 0.5;
inline constexpr double shadowRadius = 4;

// The capsule filling the rect: ends rounded by half its shorter side.
QPainterPath shape(const QRectF& rect);
// A soft black shadow around it, then the capsule filled black, its border stroked inside its edge
// in faint white.
void paint(QPainter& painter, const QRectF& rect);

}  // namespace IslandCapsule
}  // namespace tobrisk
