#pragma once

#include <QAccessibleWidget>
#include <map>
#include <string>
#include <vector>

#include "island/views/AccessibleElement.h"

namespace tobrisk {

class IslandRootView;

// What assistive tools see of the island: the view's own widgets, then the elements drawn now
// (AccessibleElement): the orb, the body containing its detail's controls, the bubbles and
// overflow rows, the chip, the notice. Each element's interface is kept by its key while it is
// shown, so a tool's handle stays the same, and is given back once it has gone. While a tool
// listens it hears of each element that comes or goes and of each change of a name, a state or a
// value, as Qt's own widgets tell theirs.
class IslandAccessibility : public QAccessibleWidget {
 public:
  explicit IslandAccessibility(IslandRootView* view);
  ~IslandAccessibility() override;

  // Answers for IslandRootView; installed once, by the first view.
  static QAccessibleInterface* factory(const QString& className, QObject* object);
  static void install();

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  // The interface of the element with this key, made on first ask while it is shown; null for
  // one neither shown nor kept.
  QAccessibleInterface* element(const std::string& key) const;
  // The interfaces of the elements contained in `parent` (empty: the view's own), back to front.
  std::vector<QAccessibleInterface*> children(const std::string& parent) const;

  // Tells listening tools what changed among the elements since they last heard: each element
  // that appeared or went, and each changed name, enabled or checked state and percent. The view
  // calls this after its layout or a detail's draft changed; nothing happens while none listens.
  void tellChanges();

 private:
  IslandRootView* view() const;
  QAccessibleInterface* make(const AccessibleElement& element) const;
  // The interfaces of elements no longer shown are given back, each told gone first while a tool
  // listens. Only the root's own answers and tellChanges do this, so an element's interface is
  // never deleted while it answers.
  void prune() const;
  void prune(const std::vector<AccessibleElement>& shown) const;

  mutable std::map<std::string, QAccessible::Id> interfaces_;
  // A tool's answer to a going element's event may ask the root again.
  mutable bool pruning_ = false;
};

}  // namespace tobrisk
