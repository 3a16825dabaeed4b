#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/SessionRecord.h"
#include "app/ObserverList.h"
#include "platform/MainLoop.h"

namespace tobrisk {

class SettingsModel;

// The state of the first-run guide that the island shows in its body: the agents found on this
// machine, which of them to connect and which optional watchers to switch on. apply() carries the
// choices out through the settings model and the settings store. It never writes a setting to
// false: a choice that is off, unavailable or not ready leaves the setting as it was. Main thread
// only; the settings model and the loop must outlive it.
class OnboardingModel final {
 public:
  enum class Step { summary, choose, done };

  // The observed fields, named to observers after a change.
  enum class Field { selected, xcode, githubReady, github, shell, folders, step, results };

  // One line of the last page.
  struct Result {
    std::string title;
    std::string detail;
    bool operator==(const Result&) const = default;
  };

  // What the model reaches besides the settings.
  struct Platform {
    MainLoop& loop;
    // Where gh is looked for.
    std::vector<std::filesystem::path> searchFolders;
    // Whether an application with the bundle identifier is installed; nothing answers no.
    std::function<bool(std::string_view bundleID)> hasApplication;
  };

  static constexpr std::string_view xcodeBundleID = "com.apple.dt.Xcode";
  static constexpr double githubTimeout = 10;

  // Detects the agents in the user's home folder and whether Xcode is there.
  OnboardingModel(SettingsModel& settings, Platform platform);
  // The app's own: gh from Shell::searchFolders(), and no application registry, which Linux
  // lacks, so only Xcode's DerivedData folder tells that it is there.
  OnboardingModel(SettingsModel& settings, MainLoop& loop);
  OnboardingModel(const OnboardingModel&) = delete;
  OnboardingModel& operator=(const OnboardingModel&) = delete;

  SettingsModel& settings() { return settings_; }
  // Fixed at creation, in the agents' order.
  const std::vector<Source>& detected() const { return detected_; }
  bool xcodeAvailable() const { return xcodeAvailable_; }

  const std::set<Source>& selected() const { return selected_; }
  bool xcode() const { return xcode_; }
  // Nothing until a check answered.
  const std::optional<bool>& githubReady() const { return githubReady_; }
  bool github() const { return github_; }
  bool shell() const { return shell_; }
  bool folders() const { return folders_; }
  Step step() const { return step_; }
  const std::vector<Result>& results() const { return results_; }

  // An equal value is stored without telling anyone.
  void setSelected(std::set<Source> value);
  void setXcode(bool value);
  void setGithub(bool value);
  void setShell(bool value);
  void setFolders(bool value);
  void setStep(Step value);

  // The points the current page needs: 178 (150 without agents) for the summary, 318 to choose,
  // and 104 + 46 per result line (at least one), at most 318, when done.
  double contentHeight() const;

  [[nodiscard]] Cancellable observe(std::function<void(Field)> observer);

  // Asks gh, off the main thread, whether it is signed in; githubReady is true only for a run that
  // exits with 0 within the time-out. Each check stores its own answer when it finishes.
  void checkGitHub();
  // Connects the selected agents, switches on the chosen watchers, fills results and moves to the
  // last page. The folder-access answer arrives later, in the settings model only.
  void apply();

 private:
  template <typename T>
  void assign(Field field, T& stored, T value) {
    const bool changed = !(stored == value);
    stored = std::move(value);
    if (changed) observers_.notify(field);
  }

  SettingsModel& settings_;
  Platform platform_;
  std::vector<Source> detected_;
  bool xcodeAvailable_ = false;

  std::set<Source> selected_;
  bool xcode_ = false;
  std::optional<bool> githubReady_;
  bool github_ = true;
  bool shell_ = false;
  bool folders_ = true;
  Step step_ = Step::summary;
  std::vector<Result> results_;

  ObserverList<Field> observers_;
  // A check that finishes after the model is gone finds this expired.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
