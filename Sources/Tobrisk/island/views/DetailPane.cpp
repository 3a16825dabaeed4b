#include "island/views/DetailPane.h"

#include <QPainterPath>
#include <type_traits>

#include "app/L10n.h"
#include "island/IslandActions.h"
#include "island/IslandModel.h"
#include "island/Labels.h"
#include "island/views/DiffCounts.h"

namespace tobrisk {

std::optional<DetailPane> DetailPane::choose(const IslandItem& item, const IslandModel& model,
                                             const IslandActions& actions, double now) {
  if (item.record.source == Source::update) {
    const UpdateModel& updates = actions.updates();
    return DetailPane{UpdateDetail{item, updates.phase(), updates.progress(), 0}};
  }
  if (std::optional<ChangeSet> set = model.changeSet(item)) {
    return DetailPane{ChangesDetail{item, std::move(*set), std::nullopt, 0}};
  }
  if (std::optional<UsageWindow> window = actions.usageWindow(item)) {
    return DetailPane{UsageDetail{item, *window, now}};
  }
  if (Labels::isClipboard(item)) return DetailPane{ClipboardDetail{item, actions.clipboardCard()}};
  if (Labels::isAlert(item)) {
    const std::optional<AlertCenter::Entry> entry = actions.alertEntry(item);
    return DetailPane{
        AlertDetail{item, entry.has_value(), entry && entry->request.open.has_value()}};
  }
  return std::nullopt;
}

void DetailPane::paint(QPainter& painter, const QRectF& frame) const {
  std::visit([&](const auto& view) { view.paint(painter, frame); }, pane);
}

bool DetailPane::click(const QPointF& point, const QRectF& frame, IslandActions& actions) const {
  if (const auto* changes = std::get_if<ChangesDetail>(&pane)) {
    const std::optional<ChangesDetail::Click> click = changes->click(point, frame);
    if (!click) return false;
    switch (click->action) {
      case ChangesDetail::Action::dismiss:
        actions.acknowledge(changes->item);
        break;
      case ChangesDetail::Action::openDiff:
        actions.openDiff(changes->item, std::nullopt);
        break;
      case ChangesDetail::Action::openFile:
        actions.openDiff(changes->item, click->file);
        break;
    }
    return true;
  }
  if (const auto* usage = std::get_if<UsageDetail>(&pane)) {
    if (!usage->click(point, frame)) return false;
    actions.acknowledge(usage->item);
    return true;
  }
  if (const auto* clipboard = std::get_if<ClipboardDetail>(&pane)) {
    const std::optional<ClipboardDetail::Action> action = clipboard->click(point, frame);
    if (!action) return false;
    if (*action == ClipboardDetail::Action::dismiss) {
      actions.dismissClipboard();
    } else {
      actions.copyClipboardResult();
    }
    return true;
  }
  if (const auto* alert = std::get_if<AlertDetail>(&pane)) {
    const std::optional<AlertDetail::Action> action = alert->click(point, frame);
    if (!action) return false;
    if (*action == AlertDetail::Action::dismiss) {
      actions.dismissAlert(alert->item);
    } else {
      actions.performAlert(alert->item);
    }
    return true;
  }
  const auto& update = std::get<UpdateDetail>(pane);
  const std::optional<UpdateDetail::Action> action = update.click(point, frame);
  if (!action) return false;
  switch (*action) {
    case UpdateDetail::Action::later:
      actions.updateLater();
      break;
    case UpdateDetail::Action::download:
      actions.updateDownload();
      break;
    case UpdateDetail::Action::cancel:
      actions.updateCancel();
      break;
    case UpdateDetail::Action::restart:
      actions.updateRestart();
      break;
  }
  return true;
}

std::vector<DetailControl> DetailPane::controls(const QRectF& frame, IslandActions* actions) const {
  std::vector<DetailControl> result;
  if (!actions) return result;
  // Each clickable place becomes a control that replays the click at its centre.
  std::vector<std::pair<QRectF, std::string>> places;
  auto addButtons = [&places](const PaneButtons& buttons, const QRectF& row) {
    const std::vector<QRectF> rects = buttons.rects(row);
    for (std::size_t i = 0; i < rects.size(); ++i)
      places.emplace_back(rects[i], buttons.buttons[i].title);
  };
  std::visit(
      [&](const auto& view) {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, ChangesDetail>) {
          const ChangesDetail::Layout l = view.layout(frame);
          for (std::size_t i = 0; i < view.set.files.size(); ++i) {
            const QRectF row = view.rowRect(frame, i).intersected(l.list);
            if (row.isEmpty()) continue;
            // Read as a row reads: the file, then its counts.
            const FileChange& file = view.set.files[i];
            const std::string counts = file.isBinary
                                           ? tr("binary")
                                           : DiffCounts{file.added, file.removed}.accessibleLabel();
            places.emplace_back(row, ChangesDetail::fileName(file) + ", " + counts);
          }
          addButtons(view.buttons(), l.buttons);
        } else if constexpr (std::is_same_v<View, UsageDetail>) {
          addButtons(view.buttons(), view.layout(frame).buttons);
        } else if constexpr (std::is_same_v<View, UpdateDetail>) {
          addButtons(view.buttons(), view.layout(frame).buttons);
        } else {
          addButtons(view.buttons(), view.buttonRow(frame));
        }
      },
      pane);
  for (const auto& [place, name] : places) {
    QPainterPath shape;
    shape.addRect(place);
    const QPointF centre = place.center();
    result.push_back(
        {shape, [self = *this, centre, frame, actions] { self.click(centre, frame, *actions); },
         std::nullopt, false, name});
  }
  return result;
}

std::optional<std::size_t> DetailPane::rowAt(const QPointF& point, const QRectF& frame) const {
  if (const auto* changes = std::get_if<ChangesDetail>(&pane)) return changes->rowAt(point, frame);
  return std::nullopt;
}

}  // namespace tobrisk
