#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "platform/StatusBar.h"

namespace tobrisk {

// The optional status item: it shows the version and offers the settings, an update check and
// quit. Created once at launch; lives as long as the process. Main thread only.
class MenuBarController final : public QObject {
  Q_OBJECT

 public:
  // Uses the desktop's own status area and this build's version.
  MenuBarController(std::function<void()> openSettings, std::function<void()> checkForUpdates);
  // `statusBar` is the status area to put the item in; `version` is shown in the menu's header.
  MenuBarController(std::function<void()> openSettings, std::function<void()> checkForUpdates,
                    std::unique_ptr<StatusBar> statusBar, std::string version);
  ~MenuBarController() override;

  // Shows or hides the item; setting the same value again does nothing. On a desktop without a
  // status area the item is wanted but there is nothing to show.
  void setVisible(bool visible);
  bool isVisible() const { return visible_; }
  // Whether an item is actually in the status area.
  bool hasItem() const { return item_ != nullptr; }

  // The menu is about to open: rebuilds it from scratch, in the language of this moment.
  void menuNeedsUpdate();

  // The three menu actions.
  void openSettings();
  void checkForUpdates();
  void quit();

 private:
  void perform(MenuBarAction action);

  std::unique_ptr<StatusBar> statusBar_;
  std::string version_;
  std::unique_ptr<StatusItem> item_;
  std::function<void()> openSettings_;
  std::function<void()> checkForUpdates_;
  bool visible_ = false;
};

}  // namespace tobrisk
