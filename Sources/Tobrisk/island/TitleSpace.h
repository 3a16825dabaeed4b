#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session/Scheduler.h"
#include "island/IslandMetrics.h"

// The room the island's primary item needs: the title wings beside the notch, the title line and
// the expanded detail's height. Pure.
namespace tobrisk::TitleSpace {

inline constexpr double titleLine = 18;
// Update items always get this much more on each side, for the version beside the notch.
inline constexpr double updateWing = 26;
// The expanded body's own height under the notch.
inline constexpr double baseDetail = 120;
inline constexpr std::size_t maxChangeRows = 6;
inline constexpr double changeRow = 24;
inline constexpr double changeBase = 50;

// What the primary's detail pane reports of its height.
struct Detail {
  std::optional<double> updateHeight = std::nullopt;    // the update panel's content height
  std::optional<double> questionHeight = std::nullopt;  // the question draft's content height
  std::optional<std::size_t> changedFiles = std::nullopt;
};

// The update panel's estimates: a notes text's height (6.9 points a character, 12.4 above
// U+2E80, lines of 358 points, 15.5 a line, 250 at most) and the whole panel's.
double updateNotesHeight(std::string_view text);
double updateContentHeight(bool hasDetail, const std::optional<std::string>& notes, bool progress);

// `metrics` with titleWing, titleHeight and extraHeight made for `primary` (none: all 0).
// `wingForTitle` measures a title beside the notch; it is asked only on a screen with one.
IslandMetrics apply(IslandMetrics metrics, const IslandItem* primary, const Detail& detail,
                    const std::function<double(std::string_view)>& wingForTitle);

}  // namespace tobrisk::TitleSpace
