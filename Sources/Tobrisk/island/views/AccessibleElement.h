#pragma once

#include <QAccessible>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tobrisk {

class IslandRootView;

// One thing of the island that assistive tools see, as drawn now: the first-run guide with its
// controls, the settings orb, the body with the controls of its detail, the bubbles and overflow
// rows, the overflow chip, the notice. The island draws them all itself, so they are described
// here from the root view each time a tool asks, and found again by their keys.
struct AccessibleElement {
  // Unique among the elements shown; the same while the element is shown.
  std::string key;
  // The key of the element that contains this one; empty for the root view's own.
  std::string parent;
  QAccessible::Role role = QAccessible::Button;
  std::string name;
  std::string value;              // a progress bar's "42%"
  std::optional<double> percent;  // and its number
  QRectF frame;                   // panel coordinates
  bool enabled = true;
  std::optional<bool> checked;  // a multiple-choice option or a switch
  // Its actions, the press first, each the very call a click on it makes; none while disabled.
  std::vector<std::pair<QString, std::function<void()>>> actions;

  // Everything the view shows now that is not leaving, containers before their contents, back to
  // front. The actions call into the view, its model and its actions: use them before those
  // change.
  static std::vector<AccessibleElement> shown(IslandRootView& view);
};

}  // namespace tobrisk
