#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/ObserverList.h"
#include "settings/SettingsModel.h"
#include "settings/views/SettingsSections.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tobrisk {

class Preferences;

// The settings window's one view: the sidebar with the sections, pause, quit and the version, and
// the pane with the chosen section's title and content. It draws its own dark rounded background
// and border. Whenever the model, the store or a monitor it shows changes, the content is built
// again on the next turn of the event loop (never while a pointer button is held, so a dragged
// slider is not pulled from under the pointer), and the control that had focus gets it back.
// Main thread only; the model and the store must outlive it.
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
  // As a sidebar click does.
  void select(SettingsSection section);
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
  void buildSidebar();
  void buildPane();

  SettingsModel& model_;
  Preferences& prefs_;
  SettingsEnvironment environment_;
  SettingsSection selection_;

  QVBoxLayout* sidebar_ = nullptr;
  QWidget* sidebarContent_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  bool pending_ = false;
  int builds_ = 0;

  Cancellable modelObservation_;
  Cancellable prefsObservation_;
  Cancellable reposObservation_;
};

}  // namespace tobrisk
