#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class QPoint;

namespace tobrisk {

class IslandActions;
class IslandModel;
class Preferences;

// The context menu of the island and of every bubble: keep open, pause, settings and quit, as the
// model stands at the moment it opens. Main thread only; the model, actions and settings must
// outlive it.
class IslandMenu {
 public:
  enum class Command { keepOpen, pause, settings, quit };

  // One line of the menu: a command, a leading entry of the caller's, or a divider (no title).
  struct Entry {
    std::string title;  // translated; empty for a divider
    std::optional<Command> command = std::nullopt;
    std::function<void()> action = nullptr;  // a leading entry's own action
    bool divider() const { return title.empty(); }
  };

  IslandMenu(IslandModel& model, IslandActions& actions, const Preferences& prefs);

  // The entries now: "Keep Open" or "Release Keep Open" only while there is a primary item, the
  // pause entry, "Settings…", a divider and "Quit Tobrisk". `leading` entries (a bubble's
  // "Dismiss") come first, followed by a divider.
  std::vector<Entry> entries(std::vector<Entry> leading = {}) const;
  void perform(Command command) const;

  // A Qt menu of the entries; each item calls its entry's action or command.
  std::unique_ptr<QMenu> build(std::vector<Entry> leading = {}, QWidget* parent = nullptr) const;
  // Opens the menu at a screen position; it deletes itself when it closes.
  void popup(const QPoint& global, std::vector<Entry> leading = {}) const;

  // What "Quit Tobrisk" does: quits the application unless a test replaces it.
  std::function<void()> quit;

 private:
  IslandModel& model_;
  IslandActions& actions_;
  const Preferences& prefs_;
};

}  // namespace tobrisk
