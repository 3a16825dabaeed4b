#include "island/views/IslandMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "app/L10n.h"
#include "app/Preferences.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"

namespace tobrisk {

namespace {

// Menu titles take '&' as a mnemonic marker; a title shows its ampersands as written.
QString menuTitle(const std::string& title) {
  return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

IslandMenu::IslandMenu(IslandModel& model, IslandActions& actions, const Preferences& prefs)
    : quit([] { QCoreApplication::quit(); }), model_(model), actions_(actions), prefs_(prefs) {}

std::vector<IslandMenu::Entry> IslandMenu::entries(std::vector<Entry> leading) const {
  std::vector<Entry> result = std::move(leading);
  if (!result.empty()) result.push_back({});
  if (model_.layout().primary) {
    result.push_back(
        {model_.pinned() ? tr("Release Keep Open") : tr("Keep Open"), Command::keepOpen, {}});
  }
  result.push_back(
      {prefs_.paused() ? tr("Resume Tobrisk") : tr("Pause Tobrisk"), Command::pause, {}});
  result.push_back({tr("Settings\u2026"), Command::settings, {}});
  result.push_back({});
  result.push_back({tr("Quit Tobrisk"), Command::quit, {}});
  return result;
}

void IslandMenu::perform(Command command) const {
  switch (command) {
    case Command::keepOpen:
      actions_.togglePinned();
      break;
    case Command::pause:
      actions_.togglePause();
      break;
    case Command::settings:
      if (model_.onOpenSettings) model_.onOpenSettings();
      break;
    case Command::quit:
      if (quit) quit();
      break;
  }
}

std::unique_ptr<QMenu> IslandMenu::build(std::vector<Entry> leading, QWidget* parent) const {
  auto menu = std::make_unique<QMenu>(parent);
  for (Entry& entry : entries(std::move(leading))) {
    if (entry.divider()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(menuTitle(entry.title));
    if (entry.command) {
      const Command command = *entry.command;
      QObject::connect(action, &QAction::triggered, menu.get(),
                       [this, command] { perform(command); });
    } else if (entry.action) {
      QObject::connect(action, &QAction::triggered, menu.get(), entry.action);
    }
  }
  return menu;
}

void IslandMenu::popup(const QPoint& global, std::vector<Entry> leading) const {
  QMenu* menu = build(std::move(leading)).release();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global);
}

}  // namespace tobrisk
