#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "settings/SettingsModel.h"
#include "settings/views/SettingsSections.h"

namespace tobrisk {

class SettingsView;

// The window that hosts the settings view: 960 × 700 at first, never smaller than 780 × 560,
// centred, with the window manager's own title bar. Closing hides it; the app keeps it for the
// next opening. Ctrl+W closes it and Ctrl+Q quits; the text fields bring their own editing keys.
// Its place and size are kept in `frameFile` (the frame autosave of the other platform), written
// atomically when it is hidden. Main thread only; the model must outlive it.
class SettingsWindow final : public QWidget {
 public:
  static constexpr int defaultWidth = 960;
  static constexpr int defaultHeight = 700;
  static constexpr int minimumWidth = 780;
  static constexpr int minimumHeight = 560;

  // {config}/tobrisk/TobriskSettings.frame, beside the settings file.
  static std::filesystem::path defaultFrameFile();

  SettingsWindow(SettingsModel& model, SettingsEnvironment environment,
                 std::filesystem::path frameFile);
  ~SettingsWindow() override;

  SettingsView& view() { return *view_; }
  // Shows it (the first time on the saved frame, else centred), raises it and makes it active;
  // afterwards no text field holds focus.
  void bringForward();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void restoreFrame();
  void saveFrame() const;

  SettingsView* view_;
  std::filesystem::path frameFile_;
  bool placed_ = false;
};

}  // namespace tobrisk
