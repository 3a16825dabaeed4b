#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "session/Scheduler.h"
#include "island/IslandMetrics.h"
#include "island/views/AnimationClock.h"

class QPainter;

namespace tobrisk {

// The right-hand part of the compact row: the item's state word and its running time (or an
// update's percentage), as much of the two as the width allows.
struct WordAndTime {
  IslandItem item;
  double updateProgress = 0;  // 0 … 1
  double now = 0;             // seconds since 1970

  enum class Fit { both, word, time };
  static constexpr double spacing = 5;

  std::string word() const;
  // The running time or the update percentage; nothing for a finished item.
  std::optional<std::string> time() const;
  static QFont wordFont();
  static QFont timeFont();
  QSizeF wordSize() const;
  QSizeF timeSize() const;
  // The first of word and time, the word alone, the time alone that fits `width`.
  Fit fit(double width) const;
  // When the shown time's text next changes (loop time); nothing when it never does by itself.
  // An update's percentage moves with the download, so it is looked at once a second.
  std::optional<double> nextChange() const;
  // The width drawn in `width`: the change counts, the usage word, or what fit() chose.
  double usedWidth(double width) const;

  void paint(QPainter& painter, const QRectF& frame) const;
};

// The island body's one line at notch height: the mark on the left of the notch, the word and time
// on its right, the title beside the mark where a title wing was granted. A value, drawn into
// the row rectangle the body gives it.
struct CompactRow {
  IslandItem item;
  IslandMetrics metrics;
  double updateProgress = 0;
  bool showTitle = true;  // while the body is collapsed
  double now = 0;         // seconds since 1970; also drives the pulse and the dots

  static constexpr double iconSize = 14;
  static constexpr double glyphSize = 13;
  static constexpr double sidePadding = 10;
  static constexpr double markSpacing = 6;

  double sideWidth() const;
  bool titleMode() const;
  // The row's width, centred in the body.
  double width() const;

  struct Parts {
    QRectF left, middle, right;
  };
  Parts parts(const QRectF& frame) const;
  // Where the agent icon and the state glyph go (empty for clipboard and alert cards) and the
  // title's rectangle in title mode.
  QRectF iconRect(const QRectF& frame) const;
  QRectF glyphRect(const QRectF& frame) const;
  std::optional<QRectF> titleRect(const QRectF& frame) const;
  // The text in the middle on a screen without a notch, and its opacity.
  std::optional<std::pair<std::string, double>> middleText() const;
  static QFont titleFont();

  // The frames the row's moving parts want after one drawn at `now` into `frame`: the pulse of a
  // working icon, the dots, and the running time when its text changes.
  std::vector<FrameRequest> frames(const QRectF& frame) const;

  void paint(QPainter& painter, const QRectF& frame) const;
};

}  // namespace tobrisk
