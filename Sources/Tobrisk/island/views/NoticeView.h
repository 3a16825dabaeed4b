#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <string>

class QPainter;

namespace tobrisk {

// The island's one-line notice beside an information symbol: plain inside the island body (bare),
// or on a floating black capsule under it. A value; its parent gives it its rect.
struct NoticeView {
  static constexpr double floatingWidth = 260;
  static constexpr double height = 28;
  static constexpr double spacing = 6;
  static constexpr double symbolSize = 11;

  std::string text;
  bool bare = false;

  double padding() const { return bare ? 14 : 12; }
  // The system font at 11, medium.
  static QFont font();

  // Where each part goes in a frame: the symbol and the text centred together, the text cut to one
  // line within the padding; the capsule only when not bare.
  struct Layout {
    QRectF symbol;
    QRectF text;
    QString line;
    std::optional<QRectF> capsule;
  };
  Layout layout(const QRectF& frame) const;
  // The size it would take with its whole first line.
  QSizeF size() const;
  void paint(QPainter& painter, const QRectF& frame) const;
  // One element for the symbol and the text: what it reads is the notice.
  QString accessibleLabel() const { return QString::fromStdString(text); }
};

// The information symbol, a ringed "i", drawn in white to fill the square.
void paintInfoSymbol(QPainter& painter, const QRectF& square);

}  // namespace tobrisk
