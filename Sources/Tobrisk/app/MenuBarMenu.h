#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// What choosing a menu-bar entry does.
enum class MenuBarAction { none, openSettings, checkForUpdates, quit };

// One entry of the menu-bar item's menu, as the platform menu shows it.
struct MenuBarEntry {
  bool separator = false;
  std::string title;
  bool enabled = true;
  MenuBarAction action = MenuBarAction::none;
  // The key pressed with the command (Control) key: "," or "q"; empty for none.
  std::string keyEquivalent;

  bool operator==(const MenuBarEntry&) const = default;
};

namespace MenuBarMenu {

// The version the header shows: the build's short version, "dev" when the build has none.
std::string version(std::optional<std::string_view> shortVersion);

// The menu in its order, titles in the interface language of this moment.
std::vector<MenuBarEntry> entries(std::string_view version);

}  // namespace MenuBarMenu

}  // namespace tobrisk
