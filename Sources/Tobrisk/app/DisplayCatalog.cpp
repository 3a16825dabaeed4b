#include "app/DisplayCatalog.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace tobrisk::DisplayCatalog {

namespace {

bool contains(const ScreenFacts& screen, ScreenPoint point) {
  return point.x >= screen.x && point.y >= screen.y && point.x < screen.x + screen.width &&
         point.y < screen.y + screen.height;
}

}  // namespace

std::optional<std::string> identifier(const ScreenFacts& screen) {
  std::string basis;
  if (!screen.serialNumber.empty()) {
    basis = "edid\n" + screen.manufacturer + "\n" + screen.model + "\n" + screen.serialNumber;
  } else if (!screen.name.empty()) {
    basis = "output\n" + screen.name;
  } else {
    return std::nullopt;
  }
  QByteArray digest = QCryptographicHash::hash(
      QByteArray(basis.data(), static_cast<qsizetype>(basis.size())), QCryptographicHash::Sha256);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    auto byte = static_cast<unsigned char>(digest[i]);
    id.push_back(hex[byte >> 4]);
    id.push_back(hex[byte & 0xF]);
  }
  return id;
}

std::string displayName(const ScreenFacts& screen) {
  std::string name = screen.manufacturer;
  if (!screen.model.empty()) name += (name.empty() ? "" : " ") + screen.model;
  return name.empty() ? screen.name : name;
}

std::optional<std::size_t> target(std::string_view choice, std::span<const ScreenFacts> screens,
                                  std::optional<ScreenPoint> pointer,
                                  std::optional<std::size_t> primary) {
  if (choice != follow) {
    for (std::size_t i = 0; i < screens.size(); ++i)
      if (identifier(screens[i]) == choice) return i;
  }
  if (pointer) {
    for (std::size_t i = 0; i < screens.size(); ++i)
      if (contains(screens[i], *pointer)) return i;
  }
  if (primary && *primary < screens.size()) return primary;
  return screens.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

std::vector<DisplayChoice> screens(std::span<const ScreenFacts> screens) {
  std::vector<DisplayChoice> choices;
  for (const ScreenFacts& screen : screens)
    if (auto id = identifier(screen)) choices.push_back({*id, displayName(screen)});
  return choices;
}

}  // namespace tobrisk::DisplayCatalog
