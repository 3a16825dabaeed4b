#pragma once

#include <QAccessible>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <string>

#include "island/views/PixelText.h"

class QPainter;

namespace tobrisk {

// The chip after the bubbles that tells how many items the overflow list holds and opens or closes
// it. A value; the root view places it and forwards clicks.
struct OverflowChip {
  static constexpr double width = 44;
  static constexpr double height = 28;
  static constexpr double cell = 1.5;
  static constexpr QAccessible::Role accessibleRole = QAccessible::Button;

  int count = 0;
  bool open = false;
  std::function<void()> action;

  // "×" while open, else "+" and the count.
  std::string label() const;
  // The label in pixel digits, white, with the system font at 11 as its fallback.
  PixelText labelText() const;
  static QFont fallbackFont();

  // The capsule with its shadow and border, the label centred on it.
  void paint(QPainter& painter, const QRectF& frame) const;
  // The capsule: only a click inside it counts.
  static QPainterPath hitShape(const QRectF& frame);
  // Calls the action when the point is on the capsule; says whether it was.
  bool click(const QPointF& point, const QRectF& frame) const;

  std::string accessibleLabel() const;
};

}  // namespace tobrisk
