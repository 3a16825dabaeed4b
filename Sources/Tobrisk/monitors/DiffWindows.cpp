#include "monitors/DiffWindows.h"

#include <QScreen>

#include "monitors/DiffView.h"

namespace tobrisk {
namespace {

void bringForward(DiffView& view) {
  view.show();
  view.raise();
  view.activateWindow();
}

}  // namespace

DiffWindows::DiffWindows(MainLoop& loop) : DiffWindows(loop, {Shell::searchFolders()}) {}

DiffWindows::DiffWindows(MainLoop& loop, DiffModel::Options options)
    : loop_(loop), options_(std::move(options)) {}

DiffWindows::~DiffWindows() = default;

std::string DiffWindows::key(const ChangeSet& set) { return set.base + ".." + set.end; }

DiffView* DiffWindows::window(const std::string& key) const {
  auto found = windows_.find(key);
  return found == windows_.end() ? nullptr : found->second.get();
}

void DiffWindows::show(const ChangeSet& set, const std::optional<std::string>& file,
                       const std::string& title) {
  const std::string name = key(set);
  if (DiffView* open = window(name); open != nullptr && open->isVisible()) {
    if (file) open->model().select(*file);
    bringForward(*open);
    return;
  }
  auto view =
      std::make_unique<DiffView>(std::make_unique<DiffModel>(loop_, set, file, title, options_));
  // A closed window of the same set is replaced; it is never shown again.
  DiffView& shown = *view;
  windows_[name] = std::move(view);
  bringForward(shown);
  // Centred once shown, when the window manager's frame is part of its size.
  if (QScreen* screen = shown.screen()) {
    QRect frame = shown.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    shown.move(frame.topLeft());
  }
}

}  // namespace tobrisk
