#pragma once

// A user with a home, a support folder and a settings file of their own, and the settings model
// with everything it reaches, for the tests of the settings window and the guide.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeServiceProbeSystem.h"
#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "app/NotificationCenter.h"
#include "app/Preferences.h"
#include "app/SessionMonitor.h"
#include "foundation/Error.h"
#include "foundation/OrderedJSON.h"
#include "monitors/GitMonitor.h"
#include "monitors/ServiceMonitor.h"
#include "platform/FolderPicker.h"
#include "platform/LoginItems.h"
#include "settings/SettingsModel.h"
#include "settings/UpdateModel.h"

namespace tobrisk::test {

class FakeLoginItems final : public LoginItems {
 public:
  bool state = false;
  bool enabled() const override { return state; }
  void registerApp() override { state = true; }
  void unregisterApp() override { state = false; }
};

class FakeFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> answer;
  std::optional<std::filesystem::path> pickFolder(const std::string&) override { return answer; }
};

// Declines every confirmation, so nothing is ever killed.
class DecliningCommands final : public ServiceCommandSystem {
 public:
  std::optional<std::string> find(std::string_view) override { return std::nullopt; }
  std::optional<Shell::Result> run(const std::string&, const std::vector<std::string>&,
                                   double) override {
    return std::nullopt;
  }
  std::optional<double> startTime(std::int32_t) override { return std::nullopt; }
  void signal(std::int32_t, int) override {}
  void sleep(double) override {}
  bool confirm(const std::string&, const std::string&, const std::string&,
               const std::string&) override {
    return false;
  }
};

class SettingsWorld {
 public:
  // `settings` is the settings file's text before the store reads it, if any.
  explicit SettingsWorld(std::optional<std::string> settings = std::nullopt)
      : homeEnv_("HOME", home().string()),
        supportEnv_("TOBRISK_HOME", support().string()),
        configEnv_("XDG_CONFIG_HOME", config().string()),
        zdotdirEnv_("ZDOTDIR", std::nullopt) {
    std::filesystem::create_directories(home());
    writeFile(app() / "tobrisk-hook", "#!/bin/sh\nexit 0\n", 0755);
    writeFile(app() / "tobrisk-cli", "#!/bin/sh\nexit 0\n", 0755);
    if (settings) writeFile(settingsFile(), *settings, 0600);
    prefs_ = std::make_unique<Preferences>(settingsFile());
    services_ = std::make_unique<ServiceMonitor>(loop_, std::make_shared<FakeServiceProbeSystem>(),
                                                 std::make_shared<DecliningCommands>(),
                                                 ServiceProbes::Options{});
    monitor_ = std::make_unique<SessionMonitor>(loop_);
    git_ = std::make_unique<GitMonitor>(loop_);
    updates_ = std::make_unique<UpdateModel>(*prefs_, loop_, workspace_);
    model_ = std::make_unique<SettingsModel>(
        *prefs_, *monitor_, *services_, *git_, *updates_,
        SettingsModel::Platform{loop_, center_, loginItems_, picker_, app()});
  }

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path support() const { return dir_.path() / "support"; }
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::filesystem::path app() const { return dir_.path() / "app"; }
  std::filesystem::path settingsFile() const { return config() / "tobrisk" / "settings.json"; }

  // The stored value of a key as JSON text, or "absent".
  std::string stored(std::string_view key) const {
    if (!std::filesystem::exists(settingsFile())) return "absent";
    const JSONValue document = OrderedJSON::parse(readFile(settingsFile()));
    const JSONValue* value = document[key];
    return value ? OrderedJSON::compact(*value) : "absent";
  }

  ScopedTempDir dir_;
  ScopedEnv homeEnv_, supportEnv_, configEnv_, zdotdirEnv_;
  ManualMainLoop loop_;
  NotificationCenter center_;
  FakeWorkspace workspace_;
  FakeLoginItems loginItems_;
  FakeFolderPicker picker_;
  std::unique_ptr<Preferences> prefs_;
  std::unique_ptr<ServiceMonitor> services_;
  std::unique_ptr<SessionMonitor> monitor_;
  std::unique_ptr<GitMonitor> git_;
  std::unique_ptr<UpdateModel> updates_;
  std::unique_ptr<SettingsModel> model_;
};

}  // namespace tobrisk::test
