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
  ElementAccessible(IslandRootView* view, const AccessibleElement& element)
      : view_(view), key_(element.key) {
    setTold(element);
  }

  // The element as tools last heard of it.
  const AccessibleElement& told() const { return told_; }
  void setTold(AccessibleElement element) {
    element.actions.clear();
    told_ = std::move(element);
  }
  // From now on it answers as last told, without actions or contents: tools place an element by
  // asking it while they hear that it went.
  void markGone() { gone_ = true; }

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
    if (!element || !view_) return {};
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
    if (gone_) return told_;
    if (!view_) return std::nullopt;
    for (AccessibleElement& element : AccessibleElement::shown(*view_)) {
      if (element.key == key_) return std::move(element);
    }
    return std::nullopt;
  }
  std::vector<QAccessibleInterface*> children() const {
    IslandAccessibility* tree = root();
    return tree && !gone_ && isValid() ? tree->children(key_)
                                       : std::vector<QAccessibleInterface*>();
  }

  QPointer<IslandRootView> view_;
  std::string key_;
  AccessibleElement told_;
  bool gone_ = false;
};

void post(QAccessibleInterface* element, QAccessible::Event type) {
  QAccessibleEvent event(element, type);
  QAccessible::updateAccessibility(&event);
}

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

void IslandAccessibility::prune() const { prune(AccessibleElement::shown(*view())); }

void IslandAccessibility::prune(const std::vector<AccessibleElement>& shown) const {
  if (pruning_) return;
  std::vector<std::map<std::string, QAccessible::Id>::iterator> gone;
  for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
    const bool kept = std::any_of(shown.begin(), shown.end(),
                                  [&](const AccessibleElement& e) { return e.key == it->first; });
    if (!kept) gone.push_back(it);
  }
  if (gone.empty()) return;
  pruning_ = true;
  if (QAccessible::isActive()) {
    // Every one answers as it was until all are told, contents before their containers, so each
    // still has its parent while its going is heard.
    for (const auto& it : gone)
      static_cast<ElementAccessible*>(QAccessible::accessibleInterface(it->second))->markGone();
    std::stable_partition(gone.begin(), gone.end(), [](const auto& it) {
      return !static_cast<ElementAccessible*>(QAccessible::accessibleInterface(it->second))
                  ->told()
                  .parent.empty();
    });
    for (const auto& it : gone)
      post(QAccessible::accessibleInterface(it->second), QAccessible::ObjectDestroyed);
  }
  for (const auto& it : gone) {
    QAccessible::deleteAccessibleInterface(it->second);
    interfaces_.erase(it);
  }
  pruning_ = false;
}

QAccessibleInterface* IslandAccessibility::make(const AccessibleElement& element) const {
  const QAccessible::Id id =
      QAccessible::registerAccessibleInterface(new ElementAccessible(view(), element));
  interfaces_.emplace(element.key, id);
  return QAccessible::accessibleInterface(id);
}

QAccessibleInterface* IslandAccessibility::element(const std::string& key) const {
  if (const auto it = interfaces_.find(key); it != interfaces_.end())
    return QAccessible::accessibleInterface(it->second);
  for (const AccessibleElement& shown : AccessibleElement::shown(*view())) {
    if (shown.key == key) return make(shown);
  }
  return nullptr;
}

std::vector<QAccessibleInterface*> IslandAccessibility::children(const std::string& parent) const {
  std::vector<QAccessibleInterface*> result;
  for (const AccessibleElement& shown : AccessibleElement::shown(*view())) {
    if (shown.parent != parent) continue;
    const auto it = interfaces_.find(shown.key);
    result.push_back(it != interfaces_.end() ? QAccessible::accessibleInterface(it->second)
                                             : make(shown));
  }
  return result;
}

void IslandAccessibility::tellChanges() {
  if (!QAccessible::isActive()) return;
  const std::vector<AccessibleElement> shown = AccessibleElement::shown(*view());
  prune(shown);
  // Every interface is made before any event goes out: a tool's answer may list the children.
  struct Change {
    QAccessible::Id id;
    bool created = false, renamed = false;
    QAccessible::State states;
    std::optional<double> percent;
  };
  std::vector<Change> changes;
  for (const AccessibleElement& now : shown) {
    const auto it = interfaces_.find(now.key);
    if (it == interfaces_.end()) {
      changes.push_back({QAccessible::uniqueId(make(now)), true, false, {}, {}});
      continue;
    }
    auto* element = static_cast<ElementAccessible*>(QAccessible::accessibleInterface(it->second));
    const AccessibleElement& was = element->told();
    Change change{it->second, false, was.name != now.name, {}, {}};
    change.states.disabled = was.enabled != now.enabled;
    change.states.checkable = was.checked.has_value() != now.checked.has_value();
    change.states.checked = was.checked.value_or(false) != now.checked.value_or(false);
    if (now.percent && was.percent != now.percent) change.percent = now.percent;
    element->setTold(now);
    if (change.renamed || change.states.disabled || change.states.checkable ||
        change.states.checked || change.percent)
      changes.push_back(change);
  }
  for (const Change& change : changes) {
    // Found again by its id: an event names an element only while it exists.
    QAccessibleInterface* element = QAccessible::accessibleInterface(change.id);
    if (!element) continue;
    if (change.created) post(element, QAccessible::ObjectCreated);
    if (change.renamed) post(element, QAccessible::NameChanged);
    if (change.states.disabled || change.states.checkable || change.states.checked) {
      QAccessibleStateChangeEvent event(element, change.states);
      QAccessible::updateAccessibility(&event);
    }
    if (change.percent) {
      QAccessibleValueChangeEvent event(element, *change.percent);
      QAccessible::updateAccessibility(&event);
    }
  }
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
