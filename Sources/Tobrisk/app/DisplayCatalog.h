#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// One display the settings window offers: its identifier and the name people know it by.
struct DisplayChoice {
  std::string id;
  std::string name;
  bool operator==(const DisplayChoice&) const = default;
};

// What the platform tells of one connected screen.
struct ScreenFacts {
  std::string name;  // the output's name, e.g. "DP-1"
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  int x = 0, y = 0, width = 0, height = 0;  // frame on the desktop, in logical pixels
  bool operator==(const ScreenFacts&) const = default;
};

struct ScreenPoint {
  int x = 0, y = 0;
};

// The displayTarget setting is "follow" (the screen the pointer is on) or one display's identifier.
// These are the decisions on plain facts; platform/Screens.h applies them to Qt's screens.
namespace DisplayCatalog {

inline constexpr std::string_view follow = "follow";

// A stable identifier in UUID form (upper-case hexadecimal groups joined by hyphens), derived from
// the monitor's manufacturer, model and serial number, or from the output's name when the monitor
// reports no serial. Nothing when the screen tells neither.
std::optional<std::string> identifier(const ScreenFacts& screen);

// "Manufacturer Model" when the monitor tells them, else the output's name.
std::string displayName(const ScreenFacts& screen);

// The index of the screen for the choice: the one whose identifier equals it exactly; otherwise
// (also for "follow") the first whose frame holds the pointer; otherwise the primary screen.
// Nothing only when there is no screen.
std::optional<std::size_t> target(std::string_view choice, std::span<const ScreenFacts> screens,
                                  std::optional<ScreenPoint> pointer,
                                  std::optional<std::size_t> primary);

// One choice per screen that has an identifier, in the platform's order.
std::vector<DisplayChoice> screens(std::span<const ScreenFacts> screens);

}  // namespace DisplayCatalog

}  // namespace tobrisk
