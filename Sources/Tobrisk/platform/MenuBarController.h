#pragma once

#include <functional>
#include <utility>

namespace tobrisk {

// Stand-in until the tray item lands: remembers whether it should show.
class MenuBarController {
 public:
  MenuBarController(std::function<void()> openSettings, std::function<void()> checkForUpdates)
      : openSettings_(std::move(openSettings)), checkForUpdates_(std::move(checkForUpdates)) {}

  void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }

  void openSettings() { openSettings_(); }
  void checkForUpdates() { checkForUpdates_(); }

 private:
  std::function<void()> openSettings_;
  std::function<void()> checkForUpdates_;
  bool visible_ = false;
};

}  // namespace tobrisk
