#pragma once

#include <QRectF>

class QPainter;

namespace tobrisk {

// Places kept for island views that are not drawn yet. Each knows where it goes and draws nothing,
// so the island's layout, animation and hit areas are already whole around them.
struct UpdateDetailSlot {
  void paint(QPainter&, const QRectF&) const {}
};
struct BubbleSlot {
  void paint(QPainter&, const QRectF&) const {}
};
struct SettingsOrbSlot {
  void paint(QPainter&, const QRectF&) const {}
};

}  // namespace tobrisk
