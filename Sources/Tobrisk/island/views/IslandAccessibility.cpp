#include "island/views/IslandAccessibility.h"

#include <QPointer>
#include <algorithm>
#include <optional>

#include "app/L10n.h"
#include "island/IslandActions.h"
#include "island/Labels.h"
#include "island/views/IslandRootView.h"

namespace tobrisk {
namespace {

bool isBubble(const IslandRootView::Presented& element) {
  const IslandRootView::Kind kind = element.element.kind;
  return !element.leaving && element.element.item &&
         (kind == IslandRootView::Kind::bubble || kind == IslandRootView::Kind::overflowRow);
}

// One bubble, found again by its key each time it is asked, so it always tells the bubble as
// drawn now; invalid once the bubble has gone.
class BubbleAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  BubbleAccessible(IslandRootView* view, std::string key) : view_(view), key_(std::move(key)) {}

  bool isValid() const override { return shown().has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return view_ ? view_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  // One element: its parts are not exposed.
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    const std::optional<IslandRootView::Presented> element = shown();
    if (t != QAccessible::Name || !element) return {};
    return QString::fromStdString(Labels::accessibility(*element->element.item));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const std::optional<IslandRootView::Presented> element = shown();
    if (!element) return {};
    const QRect local = element->frame.toAlignedRect();
    return {view_->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) state.invisible = true;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    return {pressAction(), QString::fromStdString(tobrisk::tr("Open in browser"))};
  }
  QString localizedActionDescription(const QString& name) const override {
    if (name == pressAction()) return QAccessibleActionInterface::localizedActionDescription(name);
    return name;
  }
  void doAction(const QString& name) override {
    const std::optional<IslandRootView::Presented> element = shown();
    IslandActions* actions = view_ ? view_->actions() : nullptr;
    if (!element || !actions) return;
    // The same calls as a left click on the bubble or on its browser button.
    if (name == pressAction()) {
      actions->bubbleTapped(*element->element.item);
    } else if (name == QString::fromStdString(tobrisk::tr("Open in browser"))) {
      actions->openWebLink(*element->element.item);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  std::optional<IslandRootView::Presented> shown() const {
    if (!view_) return std::nullopt;
    std::optional<IslandRootView::Presented> element = view_->presented(key_);
    if (!element || !isBubble(*element)) return std::nullopt;
    return element;
  }

  QPointer<IslandRootView> view_;
  std::string key_;
};

}  // namespace

IslandAccessibility::IslandAccessibility(IslandRootView* view) : QAccessibleWidget(view) {}

IslandAccessibility::~IslandAccessibility() {
  for (const auto& [key, id] : bubbles_) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* IslandAccessibility::factory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<IslandRootView*>(object)) return new IslandAccessibility(view);
  return nullptr;
}

void IslandAccessibility::install() {
  static const bool installed = [] {
    QAccessible::installFactory(&IslandAccessibility::factory);
    return true;
  }();
  (void)installed;
}

IslandRootView* IslandAccessibility::view() const {
  return static_cast<IslandRootView*>(widget());
}

std::vector<std::string> IslandAccessibility::bubbleKeys() const {
  std::vector<std::string> keys;
  for (const IslandRootView::Presented& element : view()->presented())
    if (isBubble(element)) keys.push_back(element.element.key);
  // Bubbles that have gone give their interfaces back.
  for (auto it = bubbles_.begin(); it != bubbles_.end();) {
    if (std::find(keys.begin(), keys.end(), it->first) != keys.end()) {
      ++it;
    } else {
      QAccessible::deleteAccessibleInterface(it->second);
      it = bubbles_.erase(it);
    }
  }
  return keys;
}

QAccessibleInterface* IslandAccessibility::bubble(const std::string& key) const {
  auto it = bubbles_.find(key);
  if (it == bubbles_.end()) {
    const QAccessible::Id id =
        QAccessible::registerAccessibleInterface(new BubbleAccessible(view(), key));
    it = bubbles_.emplace(key, id).first;
  }
  return QAccessible::accessibleInterface(it->second);
}

int IslandAccessibility::childCount() const {
  return QAccessibleWidget::childCount() + static_cast<int>(bubbleKeys().size());
}

QAccessibleInterface* IslandAccessibility::child(int index) const {
  const int widgets = QAccessibleWidget::childCount();
  if (index < widgets) return QAccessibleWidget::child(index);
  const std::vector<std::string> keys = bubbleKeys();
  const auto at = static_cast<std::size_t>(index - widgets);
  return at < keys.size() ? bubble(keys[at]) : nullptr;
}

int IslandAccessibility::indexOfChild(const QAccessibleInterface* child) const {
  const std::vector<std::string> keys = bubbleKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = bubbles_.find(keys[i]);
    if (it != bubbles_.end() && QAccessible::accessibleInterface(it->second) == child)
      return QAccessibleWidget::childCount() + static_cast<int>(i);
  }
  return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* IslandAccessibility::childAt(int x, int y) const {
  // Front to back, as a click finds them.
  const std::vector<std::string> keys = bubbleKeys();
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    QAccessibleInterface* found = bubble(*it);
    if (found && found->rect().contains(x, y)) return found;
  }
  return QAccessibleWidget::childAt(x, y);
}

}  // namespace tobrisk
