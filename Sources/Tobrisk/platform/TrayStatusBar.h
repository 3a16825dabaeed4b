#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/StatusBar.h"

namespace tobrisk {

// The item's menu: it also answers its entries' key equivalents while it is open.
class StatusMenu final : public QMenu {
  Q_OBJECT

 public:
  using QMenu::QMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A status item as a QSystemTrayIcon with the drawn icon and a menu of its own.
class TrayStatusItem final : public StatusItem {
 public:
  TrayStatusItem();
  ~TrayStatusItem() override;
  void setEntries(const std::vector<MenuBarEntry>& entries) override;

  QSystemTrayIcon& icon() { return *icon_; }
  StatusMenu& menu() { return *menu_; }

 private:
  // The menu first: the icon refers to it until it is gone.
  std::unique_ptr<StatusMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

class TrayStatusBar final : public StatusBar {
 public:
  // nullptr while the desktop has no tray: nothing shows and nothing is held.
  std::unique_ptr<StatusItem> addItem() override;
  void terminate() override;
};

}  // namespace tobrisk
