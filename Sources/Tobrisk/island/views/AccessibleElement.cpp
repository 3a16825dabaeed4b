#include "island/views/AccessibleElement.h"

#include <cmath>
#include <map>

#include "app/L10n.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "island/Labels.h"
#include "island/views/IslandRootView.h"
#include "island/views/PixelProgress.h"

namespace tobrisk {
namespace {

using Kind = IslandRootView::Kind;

QString press() { return QAccessibleActionInterface::pressAction(); }

// The body's contents while its detail shows: the update's progress bar, then the controls.
void addDetail(IslandRootView& view, const IslandRootView::Presented& body,
               std::vector<AccessibleElement>& out) {
  const std::vector<DetailControl> controls = view.detailControls();
  const std::string prefix = "body/" + view.scene().body->contentKey() + "/";
  if (const std::optional<DetailPane> pane = view.pane();
      pane && view.bodyLook().detailOpacity >= 0.5) {
    if (const auto* update = std::get_if<UpdateDetail>(&pane->pane)) {
      const QRectF detail = view.scene().body->detailRect(body.frame);
      if (const std::optional<QRectF> bar = update->layout(detail).progress) {
        const PixelProgress progress{update->progress, {}};
        AccessibleElement element;
        element.key = prefix + "progress";
        element.parent = "body";
        element.role = QAccessible::ProgressBar;
        element.name = PixelProgress::accessibleLabel();
        element.value = progress.accessibleValue();
        element.percent = std::round(update->progress * 100);
        element.frame = *bar;
        out.push_back(std::move(element));
      }
    }
  }
  // Two controls of one name (two files of one name cannot be) are told apart by their order.
  std::map<std::string, int> seen;
  for (const DetailControl& control : controls) {
    AccessibleElement element;
    element.key = prefix + control.name + "#" + std::to_string(seen[control.name]++);
    element.parent = "body";
    element.name = control.name;
    element.frame = control.shape.boundingRect();
    element.enabled = control.enabled;
    element.checked = control.checked;
    if (control.enabled && control.action) element.actions.emplace_back(press(), control.action);
    out.push_back(std::move(element));
  }
}

// The first-run guide's buttons and switches; a switch scrolled out of its list is not shown.
void addGuide(const GuideBody& guide, const QRectF& frame, std::vector<AccessibleElement>& out) {
  const GuideBody::Layout page = guide.layout(frame);
  std::map<std::string, int> seen;
  for (const GuideBody::Control& control : page.controls) {
    const bool toggle = control.kind == GuideBody::Control::Kind::toggle;
    if (toggle && !control.rect.intersects(page.list)) continue;
    AccessibleElement element;
    element.key = "guide/" + control.name + "#" + std::to_string(seen[control.name]++);
    element.parent = "guide";
    element.role = toggle ? QAccessible::CheckBox : QAccessible::Button;
    element.name = control.name;
    element.frame = control.rect;
    element.enabled = control.enabled;
    if (toggle) element.checked = control.on;
    // As a click does, with the guide's model held while the control runs.
    if (control.enabled && control.action)
      element.actions.emplace_back(press(),
                                   [held = guide.model, action = control.action] { action(); });
    out.push_back(std::move(element));
  }
}

}  // namespace

std::vector<AccessibleElement> AccessibleElement::shown(IslandRootView& view) {
  std::vector<AccessibleElement> out;
  IslandActions* actions = view.actions();
  for (const IslandRootView::Presented& drawn : view.presented()) {
    if (drawn.leaving) continue;
    const IslandRootView::Element& e = drawn.element;
    AccessibleElement element;
    element.key = e.key;
    element.frame = drawn.frame;
    switch (e.kind) {
      case Kind::orb: {
        const std::optional<IslandMetrics::Orb> orb = view.model().orb();
        if (!orb) continue;
        const SettingsOrb button{*orb, &view.orbState(), 0};
        element.name = tr("Settings…");
        element.frame = button.buttonRect(drawn.frame);
        element.enabled = button.enabled();
        if (element.enabled) element.actions.emplace_back(press(), [&view] { view.pressOrb(); });
        break;
      }
      case Kind::body:
        if (!view.scene().body) continue;
        element.name = view.scene().body->accessibleLabel();
        element.actions.emplace_back(press(), [&view] { view.tapBody(); });
        out.push_back(std::move(element));
        addDetail(view, drawn, out);
        continue;
      case Kind::bubble:
      case Kind::overflowRow: {
        if (!e.item) continue;
        const IslandItem item = *e.item;
        element.name = Labels::accessibility(item);
        // The same calls as a left click on the bubble or on its browser button.
        element.actions.emplace_back(press(), [actions, item] {
          if (actions) actions->bubbleTapped(item);
        });
        element.actions.emplace_back(QString::fromStdString(tr("Open in browser")),
                                     [actions, item] {
                                       if (actions) actions->openWebLink(item);
                                     });
        break;
      }
      case Kind::chip: {
        const OverflowChip chip = view.overflowChip();
        element.name = chip.accessibleLabel();
        element.actions.emplace_back(press(), chip.action);
        break;
      }
      case Kind::notice:
        if (!view.scene().notice) continue;
        element.role = QAccessible::StaticText;
        element.name = *view.scene().notice;
        break;
      case Kind::guide: {
        const std::optional<GuideBody> guide = view.guideBody();
        if (!guide) continue;
        element.role = QAccessible::Grouping;
        element.name = GuideBody::accessibleLabel();
        out.push_back(std::move(element));
        addGuide(*guide, drawn.frame, out);
        continue;
      }
    }
    out.push_back(std::move(element));
  }
  return out;
}

}  // namespace tobrisk
