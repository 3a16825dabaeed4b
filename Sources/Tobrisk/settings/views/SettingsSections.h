#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DisplayCatalog.h"
#include "settings/SettingsModel.h"

class QVBoxLayout;

namespace tobrisk {

class UpdateModel;

// What the settings window reaches besides its model and the settings store: the desktop and the
// machine, so tests can stand in for them.
struct SettingsEnvironment {
  std::function<std::vector<std::string>()> availableSounds;
  std::function<void(const std::string&)> playSound;
  // Shows the file or folder selected in the file manager.
  std::function<void(const std::filesystem::path&)> reveal;
  std::function<void(const std::string&)> openLink;
  std::function<std::vector<DisplayChoice>()> screens;
  // Whether the gh tool is found in the search folders.
  std::function<bool()> ghFound;
  // Whether ~/.local/bin/tobrisk is an executable (a link to one counts).
  std::function<bool()> cliInstalled;
  std::function<void()> quit;
  std::function<double()> now;
  std::string version;
  // The launch arguments, for "--section=".
  std::vector<std::string> arguments;

  // Sounds, reveal and the rest through the real desktop; quit asks the application to end.
  static SettingsEnvironment standard();
};

// The content of each section of the settings window, built from the model, the store and the
// environment as they are now. Built again whenever one of them changes.
namespace SettingsSections {

// The "Folder access" row's detail.
std::string folderAccessDetail(const std::optional<std::map<std::string, bool>>& access);
// The "Check for updates" row's detail.
std::string updateDetail(const UpdateModel& updates);
// "10 s" and the like.
std::string seconds(long long value);

// Appends the section's cards and footnotes to `column`.
void build(SettingsSection section, SettingsModel& model, const SettingsEnvironment& environment,
           QWidget* parent, QVBoxLayout* column);

}  // namespace SettingsSections

}  // namespace tobrisk
