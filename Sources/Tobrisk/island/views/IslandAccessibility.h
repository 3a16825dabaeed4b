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
// shown, so a tool's handle stays the same, and is given back once it has gone.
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

  // The interface of the shown element with this key, made on first ask.
  QAccessibleInterface* element(const std::string& key) const;
  // The interfaces of the elements contained in `parent` (empty: the view's own), back to front.
  std::vector<QAccessibleInterface*> children(const std::string& parent) const;

 private:
  IslandRootView* view() const;
  // The interfaces of elements no longer shown are given back. Only the root's own answers do
  // this, so an element's interface is never deleted while it answers.
  void prune() const;

  mutable std::map<std::string, QAccessible::Id> interfaces_;
};

}  // namespace tobrisk
