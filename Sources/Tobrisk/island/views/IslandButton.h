#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tobrisk {

// The look of the island's text buttons: a capsule, white with black semibold text for the one
// main action of a row, else translucent white with white medium text. A value; the view that
// owns it places it, draws it and forwards clicks. Titles are drawn as plain text.
struct IslandButton {
  static constexpr double fontSize = 12;
  static constexpr double horizontalPadding = 10;
  static constexpr double verticalPadding = 4;
  static constexpr double plainFillOpacity = 0.15;
  static constexpr double disabledOpacity = 0.45;
  static constexpr double rowSpacing = 8;

  // An icon in place of the title.
  enum class Icon { none, browser };

  std::string title;  // already translated
  bool prominent = false;
  bool enabled = true;  // a disabled button is drawn at 0.45 and ignores clicks
  std::optional<std::string> tooltip = std::nullopt;  // already translated
  std::function<void()> action = nullptr;
  Icon icon = Icon::none;
  // Pressed by Return while the island has the keyboard.
  bool defaultAction = false;

  static QFont font(bool prominent);
  QColor fill() const;
  QColor textColor() const;
  // The title's one line plus the paddings; an icon button is as high as a text one.
  QSizeF size() const;

  // The capsule filling `frame` with the title centred on it.
  void paint(QPainter& painter, const QRectF& frame) const;
  static QPainterPath hitShape(const QRectF& frame);
  // Calls the action when the point is on the capsule of an enabled button; says whether the
  // capsule took the click (a disabled button still swallows it).
  bool click(const QPointF& point, const QRectF& frame) const;

  // What assistive tools call it: the title, or an icon button's tooltip.
  std::string accessibleName() const;

  // Lays buttons out in a row against the trailing edge of `row`, 8 apart, vertically centred.
  static std::vector<QRectF> trailingRow(const std::vector<IslandButton>& buttons,
                                         const QRectF& row);
};

// A tooltip text that shows its characters as written: Qt guesses rich text in tooltips.
QString plainToolTip(const std::string& text);

}  // namespace tobrisk
