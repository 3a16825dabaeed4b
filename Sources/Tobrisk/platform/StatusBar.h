#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/MenuBarMenu.h"

namespace tobrisk {

// One item in the desktop's status area (tray) with its menu. Destroying it removes it.
// Main thread only.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // Replaces the whole menu; called while the menu is about to open, so it shows these entries.
  virtual void setEntries(const std::vector<MenuBarEntry>& entries) = 0;

  // Called each time the menu is about to open, before it shows.
  std::function<void()> onMenuNeedsUpdate;
  // Called with the action of the entry the user chose.
  std::function<void(MenuBarAction)> onChoose;
};

// The desktop's status area. Main thread only.
class StatusBar {
 public:
  virtual ~StatusBar() = default;
  // A new item with an empty menu; nullptr when the desktop has no status area to put it in.
  virtual std::unique_ptr<StatusItem> addItem() = 0;
  // Ends the application, as its own Quit does.
  virtual void terminate() = 0;
};

// The status area through QSystemTrayIcon: a StatusNotifierItem host or an XEmbed tray.
std::unique_ptr<StatusBar> makeSystemStatusBar();

}  // namespace tobrisk
