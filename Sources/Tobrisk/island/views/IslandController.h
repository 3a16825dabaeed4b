#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "island/IslandModel.h"
#include "island/IslandTracker.h"
#include "app/Preferences.h"
#include "app/SessionMonitor.h"
#include "platform/DisplaySystem.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The island's window: a frameless, always-on-top panel of 640 × 440 points on every workspace
// that takes the keyboard only while the model wants it (never from a click or when shown) and
// lets the pointer through outside its input region.
class IslandPanel final : public QWidget, public IslandSurface {
 public:
  IslandPanel();

  bool isShown() const override { return isVisible(); }
  void show() override;
  void hide() override { QWidget::hide(); }
  void setFrame(const Rect& frame) override;
  Rect frame() const override;
  void setInputRegion(const std::vector<Rect>& region) override;
  bool isKey() const override { return isActiveWindow(); }
  void setKey(bool key) override;
  std::optional<Point> pointer() const override;

  // The hosted view fills the panel; the previous one goes.
  void setContent(std::unique_ptr<QWidget> content);
  QWidget* content() const { return content_; }
  const std::vector<Rect>& inputRegion() const { return region_; }

  // Pointer events inside the input region, and Escape while the panel tracks.
  std::function<void()> onPointer;
  std::function<bool()> onEscape;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* content_ = nullptr;
  std::vector<Rect> region_;
};

// Owns the island panel and keeps it in step with the island model: shown while the island has
// something to show, placed on the chosen screen, hovering and the settings orb following the
// pointer, and the periodic tick. The app calls update() after model changes and
// reposition(force) at launch and after settings changes. Main thread only.
class IslandController final : public QObject {
 public:
  IslandController(IslandModel& model, MainLoop& loop, Preferences& prefs,
                   const SessionMonitor& monitor, std::unique_ptr<DisplaySystem> display = nullptr);
  ~IslandController() override;

  void update();
  void reposition(bool force);

  // The view the panel hosts, in place of the plain one it starts with.
  void setContent(std::unique_ptr<QWidget> content) { panel_->setContent(std::move(content)); }

  IslandPanel& panel() { return *panel_; }
  IslandTracker& tracker() { return *tracker_; }
  // How often the app asked for an update and for a forced placement.
  int updates() const { return updates_; }
  int repositions() const { return repositions_; }

 private:
  std::unique_ptr<DisplaySystem> display_;
  std::unique_ptr<IslandPanel> panel_;
  std::unique_ptr<IslandTracker> tracker_;
  int updates_ = 0;
  int repositions_ = 0;
};

}  // namespace tobrisk
