#include "platform/TrayStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>

#include "app/MenuBarIcon.h"

namespace tobrisk {

namespace {

// The command key of the original is Control here.
QKeySequence keySequence(const std::string& keyEquivalent) {
  if (keyEquivalent.empty()) return {};
  return QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(keyEquivalent).toUpper());
}

}  // namespace

void StatusMenu::keyPressEvent(QKeyEvent* event) {
  const QKeySequence pressed(event->keyCombination());
  for (QAction* action : actions()) {
    if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
      close();
      action->trigger();
      return;
    }
  }
  QMenu::keyPressEvent(event);
}

TrayStatusItem::TrayStatusItem()
    : menu_(std::make_unique<StatusMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
  icon_->setIcon(menuBarIcon());
  icon_->setToolTip(QStringLiteral("Tobrisk"));
  icon_->setContextMenu(menu_.get());
  QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
    if (onMenuNeedsUpdate) onMenuNeedsUpdate();
  });
  // A click opens the menu, as the status item's does; the context click opens it anyway.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
                   });
  icon_->show();
}

TrayStatusItem::~TrayStatusItem() {
  icon_->hide();
  icon_->setContextMenu(nullptr);
}

void TrayStatusItem::setEntries(const std::vector<MenuBarEntry>& entries) {
  menu_->clear();
  for (const MenuBarEntry& entry : entries) {
    if (entry.separator) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(entry.title));
    action->setEnabled(entry.enabled);
    action->setShortcut(keySequence(entry.keyEquivalent));
    if (entry.action == MenuBarAction::none) continue;
    const MenuBarAction chosen = entry.action;
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, chosen] {
      if (onChoose) onChoose(chosen);
    });
  }
}

std::unique_ptr<StatusItem> TrayStatusBar::addItem() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::make_unique<TrayStatusItem>();
}

void TrayStatusBar::terminate() { QCoreApplication::quit(); }

std::unique_ptr<StatusBar> makeSystemStatusBar() { return std::make_unique<TrayStatusBar>(); }

}  // namespace tobrisk
