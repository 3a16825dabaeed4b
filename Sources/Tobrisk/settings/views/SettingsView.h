#pragma once

#include <QPixmap>
#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ObserverList.h"
#include "island/views/AnimationClock.h"
#include "settings/SettingsModel.h"
#include "settings/views/SectionMotion.h"
#include "settings/views/SettingsSections.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tobrisk {

class Preferences;
class PaneFade;
class SidebarRow;

// The settings window's one view: the sidebar with the sections, pause, quit and the version, and
// the pane with the chosen section's title and content. It draws its own dark rounded background
// and border. Whenever the model, the store or a monitor it shows changes, the content is built
// again on the next turn of the event loop (never while a pointer button is held, so a dragged
// slider is not pulled from under the pointer), and the control that had focus gets it back.
// A section chosen in the sidebar slides the selection pill to its row and cross-fades the pane
// (see SectionMotion); its content is live from the click on, so clicks during the fade reach it.
// Main thread only; the model, the store and the model's loop must outlive it.
class SettingsView final : public QWidget {
 public:
  static constexpr int sidebarWidth = 216;
  static constexpr int paneMaxWidth = 760;
  static constexpr double cornerRadius = 18;

  SettingsView(SettingsModel& model, SettingsEnvironment environment, QWidget* parent = nullptr);
  ~SettingsView() override;

  // The first argument "--section=NAME" that names a section by its case name, else Agents.
  static SettingsSection initialSection(const std::vector<std::string>& arguments);

  SettingsSection selection() const { return selection_; }
  // As a sidebar click does: animated unless motion is reduced.
  void select(SettingsSection section);
  // The system's wish for reduced motion: sections then change without moving or fading.
  void setReduceMotion(bool on) { reduceMotion_ = on; }
  bool reduceMotion() const { return reduceMotion_; }

  // The selection pill as drawn now, in view coordinates.
  QRectF pillFrame() const;
  // How opaque the previous section's picture over the pane is now: 0 when nothing fades.
  double fadingOpacity() const;
  const SectionMotion& motion() const { return motion_; }
  const AnimationClock& clock() const { return clock_; }
  // Each time the window is shown: re-reads the hook status and takes a requested section.
  void appeared();
  // Something the view shows changed outside the model and the store (a monitor's poll).
  void refresh();
  // Builds the content now instead of on the next turn.
  void rebuildNow();
  // How often the content was built, for tests.
  int builds() const { return builds_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleRebuild();
  void takeRequestedSection();
  // Shows another section: the pane is built at once, the pill and the pane move when animated.
  void switchTo(SettingsSection section, bool animated);
  void buildSidebar();
  void buildPane();
  // The selected row's rectangle in view coordinates; empty before the sidebar is laid out.
  QRectF rowFrame(SettingsSection section) const;
  // The pane as drawn now, for fading it out.
  QPixmap paneSnapshot();

  SettingsModel& model_;
  Preferences& prefs_;
  MainLoop& loop_;
  SettingsEnvironment environment_;
  SettingsSection selection_;
  bool reduceMotion_ = false;
  SectionMotion motion_;

  QVBoxLayout* sidebar_ = nullptr;
  QWidget* sidebarContent_ = nullptr;
  std::vector<std::pair<SettingsSection, SidebarRow*>> rows_;
  QWidget* pane_ = nullptr;
  PaneFade* fade_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  bool pending_ = false;
  int builds_ = 0;

  Cancellable modelObservation_;
  Cancellable prefsObservation_;
  Cancellable reposObservation_;
  Cancellable fadeDone_;
  AnimationClock clock_;
};

}  // namespace tobrisk
