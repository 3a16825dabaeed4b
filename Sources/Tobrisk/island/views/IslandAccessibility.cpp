#include "island/views/IslandAccessibility.h"

#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "island/views/IslandRootView.h"

namespace tobrisk {
namespace {

// One element, found again by its key each time it is asked, so it always tells the element as
// drawn now; invalid once the element has gone.
class ElementAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleValueInterface {
 public:
  ElementAccessible(IslandRootView* view, std::string key) : view_(view), key_(std::move(key)) {}

  bool isValid() const override { return shown().has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    const std::optional<AccessibleElement> element = shown();
    if (!element) return nullptr;
    if (element->parent.empty()) return QAccessible::queryAccessibleInterface(view_.data());
    IslandAccessibility* tree = root();
    return tree ? tree->element(element->parent) : nullptr;
  }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QAccessibleInterface*> all = children();
    return index >= 0 && static_cast<std::size_t>(index) < all.size() ? all[index] : nullptr;
  }
  int childCount() const override { return static_cast<int>(children().size()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<QAccessibleInterface*> all = children();
    const auto it = std::find(all.begin(), all.end(), child);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Front to back, as a click finds them.
    const std::vector<QAccessibleInterface*> all = children();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)->rect().contains(x, y)) return *it;
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    const std::optional<AccessibleElement> element = shown();
    if (!element) return {};
    if (t == QAccessible::Name) return QString::fromStdString(element->name);
    if (t == QAccessible::Value) return QString::fromStdString(element->value);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const std::optional<AccessibleElement> element = shown();
    if (!element) return {};
    const QRect local = element->frame.toAlignedRect();
    return {view_->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override {
    const std::optional<AccessibleElement> element = shown();
    return element ? element->role : QAccessible::Button;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    const std::optional<AccessibleElement> element = shown();
    if (!element) {
      state.invisible = true;
      return state;
    }
    state.disabled = !element->enabled;
    if (element->checked) {
      state.checkable = true;
      state.checked = *element->checked;
    }
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface) {
      const std::optional<AccessibleElement> element = shown();
      if (element && element->percent) return static_cast<QAccessibleValueInterface*>(this);
    }
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (const std::optional<AccessibleElement> element = shown()) {
      for (const auto& [name, call] : element->actions) names << name;
    }
    return names;
  }
  QString localizedActionDescription(const QString& name) const override {
    if (name == pressAction()) return QAccessibleActionInterface::localizedActionDescription(name);
    return name;
  }
  void doAction(const QString& name) override {
    const std::optional<AccessibleElement> element = shown();
    if (!element) return;
    for (const auto& [action, call] : element->actions) {
      if (action != name || !call) continue;
      // The call may change the island and so this element: a copy is held while it runs.
      const std::function<void()> held = call;
      held();
      return;
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  QVariant currentValue() const override {
    const std::optional<AccessibleElement> element = shown();
    return element && element->percent ? QVariant(*element->percent) : QVariant();
  }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 100.0; }
  QVariant minimumValue() const override { return 0.0; }
  QVariant minimumStepSize() const override { return 1.0; }

 private:
  IslandAccessibility* root() const {
    return view_ ? dynamic_cast<IslandAccessibility*>(
                       QAccessible::queryAccessibleInterface(view_.data()))
                 : nullptr;
  }
  std::optional<AccessibleElement> shown() const {
    if (!view_) return std::nullopt;
    for (AccessibleElement& element : AccessibleElement::shown(*view_)) {
      if (element.key == key_) return std::move(element);
    }
    return std::nullopt;
  }
  std::vector<QAccessibleInterface*> children() const {
    IslandAccessibility* tree = root();
    return tree && isValid() ? tree->children(key_) : std::vector<QAccessibleInterface*>();
  }

  QPointer<IslandRootView> view_;
  std::string key_;
};

}  // namespace

IslandAccessibility::IslandAccessibility(IslandRootView* view) : QAccessibleWidget(view) {}

IslandAccessibility::~IslandAccessibility() {
  for (const auto& [key, id] : interfaces_) QAccessible::deleteAccessibleInterface(id);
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

IslandRootView* IslandAccessibility::view() const { return static_cast<IslandRootView*>(widget()); }

void IslandAccessibility::prune() const {
  const std::vector<AccessibleElement> shown = AccessibleElement::shown(*view());
  for (auto it = interfaces_.begin(); it != interfaces_.end();) {
    const bool kept = std::any_of(shown.begin(), shown.end(),
                                  [&](const AccessibleElement& e) { return e.key == it->first; });
    if (kept) {
      ++it;
    } else {
      QAccessible::deleteAccessibleInterface(it->second);
      it = interfaces_.erase(it);
    }
  }
}

QAccessibleInterface* IslandAccessibility::element(const std::string& key) const {
  auto it = interfaces_.find(key);
  if (it == interfaces_.end()) {
    const QAccessible::Id id =
        QAccessible::registerAccessibleInterface(new ElementAccessible(view(), key));
    it = interfaces_.emplace(key, id).first;
  }
  return QAccessible::accessibleInterface(it->second);
}

std::vector<QAccessibleInterface*> IslandAccessibility::children(const std::string& parent) const {
  std::vector<QAccessibleInterface*> result;
  for (const AccessibleElement& shown : AccessibleElement::shown(*view())) {
    if (shown.parent == parent) result.push_back(element(shown.key));
  }
  return result;
}

int IslandAccessibility::childCount() const {
  prune();
  return QAccessibleWidget::childCount() + static_cast<int>(children({}).size());
}

QAccessibleInterface* IslandAccessibility::child(int index) const {
  const int widgets = QAccessibleWidget::childCount();
  if (index < widgets) return QAccessibleWidget::child(index);
  prune();
  const std::vector<QAccessibleInterface*> own = children({});
  const auto at = static_cast<std::size_t>(index - widgets);
  return at < own.size() ? own[at] : nullptr;
}

int IslandAccessibility::indexOfChild(const QAccessibleInterface* child) const {
  const std::vector<QAccessibleInterface*> own = children({});
  const auto it = std::find(own.begin(), own.end(), child);
  if (it != own.end()) return QAccessibleWidget::childCount() + static_cast<int>(it - own.begin());
  return QAccessibleWidget::indexOfChild(child);
}

QAccessibleInterface* IslandAccessibility::childAt(int x, int y) const {
  // Front to back, as a click finds them.
  prune();
  const std::vector<QAccessibleInterface*> own = children({});
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    if ((*it)->rect().contains(x, y)) return *it;
  }
  return QAccessibleWidget::childAt(x, y);
}

}  // namespace tobrisk
