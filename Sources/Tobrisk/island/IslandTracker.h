#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "island/IslandModel.h"
#include "platform/ScreenGeometry.h"
#include "platform/DisplaySystem.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// What the island's controller needs of its window. Frames and the pointer are in desktop
// coordinates; the input region is in panel coordinates.
class IslandSurface {
 public:
  virtual ~IslandSurface() = default;
  virtual bool isShown() const = 0;
  // On screen without taking the focus.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual Rect frame() const = 0;
  // The only areas that take the pointer; everywhere else clicks reach the window below.
  virtual void setInputRegion(const std::vector<Rect>& region) = 0;
  virtual bool isKey() const = 0;
  virtual void setKey(bool key) = 0;
  // Nothing when the platform cannot tell.
  virtual std::optional<Point> pointer() const = 0;
};

// The island panel's behaviour without widgets: when it shows and hides, where it sits, which
// areas take the pointer, when the pointer hovers the body or the settings orb, what Escape does,
// and the periodic tick. Main thread only; everything given must outlive it.
class IslandTracker {
 public:
  static constexpr double hideDelay = 0.45;
  static constexpr double hoverDelay = 0.12;
  static constexpr double pointerCoalescing = 0.016;
  static constexpr double orbRetreat = 0.3;
  static constexpr double contentTick = 1;
  static constexpr double activeTick = 5;
  static constexpr double quietTick = 15;
  // How far outside a shape the pointer still counts as on it.
  static constexpr double slop = 2;

  struct Environment {
    // The screen the display setting picks, with its identity (the output's name); nothing when
    // the system offers none.
    std::function<std::optional<NotchScreen>()> chooseScreen;
    // Whether the notch mode setting forces the drop-down.
    std::function<bool()> forceDropDown;
    // Whether any agent session is active, for the tick's interval.
    std::function<bool()> activeSessions;
    // The horizontal shift in points (TB_SHIFT); read each time it is needed.
    std::function<double()> shift = [] { return shiftFromEnvironment(); };
  };

  IslandTracker(IslandModel& model, MainLoop& loop, IslandSurface& surface, DisplaySystem& display,
                Environment environment);
  IslandTracker(const IslandTracker&) = delete;
  IslandTracker& operator=(const IslandTracker&) = delete;

  void update();
  void reposition(bool force);
  void refreshFullScreen();
  // A pointer event: hit testing follows at most once per 16 ms.
  void pointerMoved();
  void updateHitTesting(std::optional<Point> pointer);
  // Escape while tracking: ends the guide, else collapses. Answers whether the key was taken.
  bool escape();

  // The island body (absent for the idle notch) and every area that takes the pointer, on screen.
  std::pair<std::optional<Rect>, std::vector<Rect>> interactiveRects() const;
  bool visible() const;
  bool tracking() const { return tracking_; }
  double tickInterval() const { return tickInterval_; }
  const std::optional<std::string>& screenID() const { return screenID_; }

  // TB_SHIFT as a decimal number of points; 0 when unset or not a number.
  static double shiftFromEnvironment();
  static double parseShift(const char* text);

 private:
  bool updateOrb(std::optional<Point> pointer);
  void startTracking();
  void stopTracking();
  void scheduleTick();
  void tick();
  Rect toScreen(const Rect& r) const;
  Rect panelFrame(const IslandMetrics& metrics) const;

  IslandModel& model_;
  MainLoop& loop_;
  IslandSurface& surface_;
  DisplaySystem& display_;
  Environment env_;

  bool tracking_ = false;
  Cancellable pointerWork_;
  Cancellable tickTimer_;
  double tickInterval_ = 0;
  Cancellable hoverWork_;
  Cancellable hideWork_;
  Cancellable orbWork_;
  bool placed_ = false;
  std::optional<std::string> screenID_;
  std::vector<Rect> inputRegion_;
};

}  // namespace tobrisk
