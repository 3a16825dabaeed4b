#include "app/MenuBarMenu.h"

#include <utility>

#include "app/L10n.h"

namespace tobrisk::MenuBarMenu {

std::string version(std::optional<std::string_view> shortVersion) {
  if (!shortVersion || shortVersion->empty()) return "dev";
  return std::string(*shortVersion);
}

namespace {

MenuBarEntry item(std::string title, MenuBarAction action, std::string keyEquivalent = {}) {
  MenuBarEntry entry;
  entry.title = std::move(title);
  entry.action = action;
  entry.enabled = action != MenuBarAction::none;
  entry.keyEquivalent = std::move(keyEquivalent);
  return entry;
}

MenuBarEntry separator() {
  MenuBarEntry entry;
  entry.separator = true;
  entry.enabled = false;
  return entry;
}

}  // namespace

std::vector<MenuBarEntry> entries(std::string_view version) {
  return {
      item(tr("Tobrisk %@", version), MenuBarAction::none),
      separator(),
      item(tr("Open Settings…"), MenuBarAction::openSettings, ","),
      item(tr("Check for Updates…"), MenuBarAction::checkForUpdates),
      separator(),
      item(tr("Quit Tobrisk"), MenuBarAction::quit, "q"),
  };
}

}  // namespace tobrisk::MenuBarMenu
