#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace tobrisk {

// The row of text buttons at the foot of the island's panes, in the island buttons' look, at the
// trailing edge 8 apart; each names the pane's own action. A value; the pane gives it its row and
// forwards clicks.
struct PaneButtons {
  static constexpr double height = 26;

  struct Button {
    std::string title;
    bool prominent = false;
    int action = 0;  // the pane's own action number
  };
  std::vector<Button> buttons{};

  static QFont font(bool prominent);
  static double width(const Button& button);
  // Each button's capsule in `row`, in order, against its right edge and centred vertically.
  std::vector<QRectF> rects(const QRectF& row) const;
  void paint(QPainter& painter, const QRectF& row) const;
  // The action of the button under the point.
  std::optional<int> hit(const QPointF& point, const QRectF& row) const;
};

}  // namespace tobrisk
