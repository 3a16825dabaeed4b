#include "platform/Screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QScreen>

namespace tobrisk {

std::vector<ScreenFacts> screenFacts() {
  std::vector<ScreenFacts> facts;
  for (QScreen* screen : QGuiApplication::screens()) {
    QRect frame = screen->geometry();
    facts.push_back({screen->name().toStdString(), screen->manufacturer().toStdString(),
                     screen->model().toStdString(), screen->serialNumber().toStdString(), frame.x(),
                     frame.y(), frame.width(), frame.height()});
  }
  return facts;
}

namespace DisplayCatalog {

QScreen* target(std::string_view choice) {
  QList<QScreen*> list = QGuiApplication::screens();
  std::vector<ScreenFacts> facts = screenFacts();
  std::optional<std::size_t> primary;
  if (QScreen* main = QGuiApplication::primaryScreen()) {
    qsizetype index = list.indexOf(main);
    if (index >= 0) primary = static_cast<std::size_t>(index);
  }
  QPoint pointer = QCursor::pos();
  std::optional<std::size_t> chosen =
      target(choice, facts, ScreenPoint{pointer.x(), pointer.y()}, primary);
  if (!chosen || *chosen >= static_cast<std::size_t>(list.size())) return nullptr;
  return list[static_cast<qsizetype>(*chosen)];
}

std::vector<DisplayChoice> screens() { return screens(screenFacts()); }

}  // namespace DisplayCatalog

}  // namespace tobrisk
