#pragma once

#include <QAccessibleWidget>
#include <map>
#include <string>
#include <vector>

namespace tobrisk {

class IslandRootView;

// What assistive tools see of the island: the view's own widgets, then one button per bubble or
// overflow row shown now. A bubble hides its parts, speaks its item's label, presses like a left
// click and offers "Open in browser".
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

 private:
  IslandRootView* view() const;
  // The keys of the bubbles and rows shown now, back to front.
  std::vector<std::string> bubbleKeys() const;
  QAccessibleInterface* bubble(const std::string& key) const;

  // One interface per key, kept while its bubble is shown so a tool's handle stays the same.
  mutable std::map<std::string, QAccessible::Id> bubbles_;
};

}  // namespace tobrisk
