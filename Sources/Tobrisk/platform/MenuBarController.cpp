#include "platform/MenuBarController.h"

#include <utility>

namespace tobrisk {

MenuBarController::MenuBarController(std::function<void()> openSettings,
                                     std::function<void()> checkForUpdates)
    : MenuBarController(std::move(openSettings), std::move(checkForUpdates),
                        makeSystemStatusBar(), MenuBarMenu::version(TOBRISK_VERSION)) {}

MenuBarController::MenuBarController(std::function<void()> openSettings,
                                     std::function<void()> checkForUpdates,
                                     std::unique_ptr<StatusBar> statusBar, std::string version)
    : statusBar_(std::move(statusBar)),
      version_(std::move(version)),
      openSettings_(std::move(openSettings)),
      checkForUpdates_(std::move(checkForUpdates)) {}

MenuBarController::~MenuBarController() = default;

void MenuBarController::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (!visible) {
    item_.reset();
    return;
  }
  item_ = statusBar_->addItem();
  if (!item_) return;
  // The item never outlives the controller, so these may hold it plainly.
  item_->onMenuNeedsUpdate = [this] { menuNeedsUpdate(); };
  item_->onChoose = [this](MenuBarAction action) { perform(action); };
}

void MenuBarController::menuNeedsUpdate() {
  if (item_) item_->setEntries(MenuBarMenu::entries(version_));
}

void MenuBarController::openSettings() {
  if (openSettings_) openSettings_();
}

void MenuBarController::checkForUpdates() {
  if (checkForUpdates_) checkForUpdates_();
}

void MenuBarController::quit() { statusBar_->terminate(); }

void MenuBarController::perform(MenuBarAction action) {
  switch (action) {
    case MenuBarAction::openSettings:
      openSettings();
      break;
    case MenuBarAction::checkForUpdates:
      checkForUpdates();
      break;
    case MenuBarAction::quit:
      quit();
      break;
    case MenuBarAction::none:
      break;
  }
}

}  // namespace tobrisk
