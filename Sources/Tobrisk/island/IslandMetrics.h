#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/ScreenGeometry.h"

class QFont;

namespace tobrisk {

// The notch of the island's screen, and the frames drawn and hit-tested around it in the island
// panel's coordinates: 640 points wide, origin at its top-left, the body centred horizontally from
// y 0. Screens here have no camera housing, so the island is the drop-down of the same shape at the
// top centre; a screen whose facts report a housing is still measured around it. A plain value.
struct IslandMetrics {
  static constexpr double panelWidth = 640;
  static constexpr double panelHeight = 440;
  static constexpr double dropDownWidth = 185;
  // Used when the screen has no top panel (or hides it).
  static constexpr double hiddenMenuBarHeight = 32;

  bool hasNotch = false;
  double notchWidth = 0;
  double notchHeight = 0;
  double centerX = 0;  // in desktop coordinates
  Rect screenFrame;
  double titleWing = 0;    // added on each side of the collapsed body for the primary title
  double titleHeight = 0;  // added to the expanded body for its title line
  double extraHeight = 0;  // added to (negative: taken from) the expanded body for its detail

  bool operator==(const IslandMetrics&) const = default;

  // The settings orb beside the body's top-right corner, in panel coordinates.
  struct Orb {
    Point wall;            // the body's right edge less its top radius, at the body's top
    double realFlare = 0;  // the body's top corner radius
    Point center;
    Rect zone;     // where the pointer keeps or reveals the orb
    Rect drawing;  // the box the orb and its bridge to the body are drawn in
    bool operator==(const Orb&) const = default;
  };

  // The screen's metrics, the title space left at 0. `forceDropDown` ignores a camera housing.
  static IslandMetrics make(const NotchScreen& screen, bool forceDropDown);

  // The island body, collapsed or expanded.
  Rect bodyRect(bool expanded) const;

  struct BubbleRects {
    std::vector<Rect> bubbles;   // left to right
    std::optional<Rect> chip;    // the overflow chip, when anything overflows
    std::vector<Rect> overflow;  // the open overflow list, top to bottom
    bool operator==(const BubbleRects&) const = default;
  };
  // The bubble row under the body. Negative counts are taken as 0.
  BubbleRects bubbleRects(int count, int overflowCount, bool showOverflow, bool expanded) const;

  // The notice strip: under the body (and its bubbles) with a primary item, else in its place.
  Rect noticeRect(bool hasPrimary, bool hasBubbles, bool expanded) const;

  // The wing for a title measured `titleWidth` points wide in titleFont(), kept within the panel.
  double wingForWidth(double titleWidth) const;
  // The same for a title measured in titleFont(); needs the Qt application object.
  double wingForTitle(std::string_view title) const;
  // The font titles are measured in: the system font at 12 points, medium weight.
  static QFont titleFont();
};

}  // namespace tobrisk
