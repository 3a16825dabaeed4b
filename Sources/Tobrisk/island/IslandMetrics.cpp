#include "island/IslandMetrics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>

namespace tobrisk {

namespace {

constexpr double bubbleWidthLimit = 164;
constexpr double bubbleHeight = 28;
constexpr double bubbleGap = 6;
constexpr double rowGap = 10;
constexpr double chipWidth = 44;
constexpr double panelMargin = 8;
constexpr double overflowPitch = 34;
// Room the body keeps beside the notch for its marks, and the least width of the expanded body.
constexpr double bodySides = 172 + 12;
constexpr double expandedMinWidth = 440;
constexpr double expandedContent = 120;
constexpr double noticeX = 190;
constexpr double noticeWidth = 260;

}  // namespace

IslandMetrics IslandMetrics::make(const NotchScreen& screen, bool forceDropDown) {
  IslandMetrics metrics;
  const Rect& frame = screen.frame;
  if (!forceDropDown && screen.safeAreaTop > 0 && screen.auxiliaryTopLeftWidth &&
      screen.auxiliaryTopRightWidth) {
    metrics.notchWidth =
        frame.width - *screen.auxiliaryTopLeftWidth - *screen.auxiliaryTopRightWidth;
    metrics.notchHeight = screen.safeAreaTop;
    metrics.centerX = frame.minX() + *screen.auxiliaryTopLeftWidth + metrics.notchWidth * 0.5;
    metrics.hasNotch = true;
  } else {
    // The top panel's height: how far the usable area starts below the screen's top.
    const double panel = screen.visibleFrame.minY() - frame.minY();
    metrics.notchHeight = panel > 0 ? panel : hiddenMenuBarHeight;
    metrics.notchWidth = dropDownWidth;
    metrics.centerX = frame.midX();
    metrics.hasNotch = false;
  }
  metrics.screenFrame = frame;
  return metrics;
}

Rect IslandMetrics::bodyRect(bool expanded) const {
  const double width = expanded ? std::max(notchWidth + bodySides, expandedMinWidth)
                                : notchWidth + bodySides + 2 * titleWing;
  const double height =
      expanded ? notchHeight + expandedContent + titleHeight + extraHeight : notchHeight;
  return {(panelWidth - width) * 0.5, 0, width, height};
}

IslandMetrics::BubbleRects IslandMetrics::bubbleRects(int count, int overflowCount,
                                                      bool showOverflow, bool expanded) const {
  const int n = std::max(count, 0);
  const int m = std::max(overflowCount, 0);
  const double top = bodyRect(expanded).maxY() + rowGap;
  const double available = panelWidth - 2 * panelMargin - (m >= 1 ? bubbleGap + chipWidth : 0);
  const double w = n == 0 ? 0 : std::min(bubbleWidthLimit, (available - (n - 1) * bubbleGap) / n);
  const double rowWidth =
      (m >= 1 ? bubbleGap + chipWidth : 0) + (n == 0 ? 0 : (n - 1) * bubbleGap) + n * w;
  const double x0 = (panelWidth - rowWidth) * 0.5;

  BubbleRects rects;
  rects.bubbles.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    rects.bubbles.push_back({x0 + i * (w + bubbleGap), top, w, bubbleHeight});
  if (m == 0) return rects;
  const double chipX = n >= 1 ? x0 + n * (w + bubbleGap) : x0 + bubbleGap;
  rects.chip = Rect{chipX, top, chipWidth, bubbleHeight};
  if (!showOverflow) return rects;
  rects.overflow.reserve(static_cast<std::size_t>(m));
  for (int k = 1; k <= m; ++k)
    rects.overflow.push_back({rects.chip->maxX() - bubbleWidthLimit, top + overflowPitch * k,
                              bubbleWidthLimit, bubbleHeight});
  return rects;
}

Rect IslandMetrics::noticeRect(bool hasPrimary, bool hasBubbles, bool expanded) const {
  if (!hasPrimary) return {noticeX, 0, noticeWidth, notchHeight};
  const double y = bodyRect(expanded).maxY() + rowGap + (hasBubbles ? overflowPitch : 0);
  return {noticeX, y, noticeWidth, bubbleHeight};
}

double IslandMetrics::wingForWidth(double titleWidth) const {
  const double wanted = std::max(std::ceil(titleWidth) + 6 - 21, 0.0);
  const double limit =
      std::max((panelWidth - 2 * panelMargin - (notchWidth + bodySides)) * 0.5, 0.0);
  return std::min(wanted, limit);
}

double IslandMetrics::wingForTitle(std::string_view title) const {
  const QString text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  return wingForWidth(QFontMetricsF(titleFont()).horizontalAdvance(text));
}

QFont IslandMetrics::titleFont() {
  QFont font;
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace tobrisk
