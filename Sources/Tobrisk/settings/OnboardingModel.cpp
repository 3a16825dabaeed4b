#include "settings/OnboardingModel.h"

#include <algorithm>
#include <system_error>

#include "installers/AgentDetection.h"
#include "session/TobriskPaths.h"
#include "activity/XcodeActivity.h"
#include "app/L10n.h"
#include "app/Preferences.h"
#include "settings/SettingsModel.h"
#include "app/Shell.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

bool xcodeOnThisMachine(const std::function<bool(std::string_view)>& hasApplication) {
  std::error_code error;
  if (fs::exists(XcodeLogs::derivedData(), error)) return true;
  // The registry is asked only when the folder is missing.
  return hasApplication && hasApplication(OnboardingModel::xcodeBundleID);
}

}  // namespace

OnboardingModel::OnboardingModel(SettingsModel& settings, Platform platform)
    : settings_(settings),
      platform_(std::move(platform)),
      detected_(AgentDetection::detected(TobriskPaths::home())),
      xcodeAvailable_(xcodeOnThisMachine(platform_.hasApplication)),
      selected_(detected_.begin(), detected_.end()),
      xcode_(xcodeAvailable_) {}

OnboardingModel::OnboardingModel(SettingsModel& settings, MainLoop& loop)
    : OnboardingModel(settings, Platform{loop, Shell::searchFolders(), nullptr}) {}

void OnboardingModel::setSelected(std::set<Source> value) {
  assign(Field::selected, selected_, std::move(value));
}
void OnboardingModel::setXcode(bool value) { assign(Field::xcode, xcode_, value); }
void OnboardingModel::setGithub(bool value) { assign(Field::github, github_, value); }
void OnboardingModel::setShell(bool value) { assign(Field::shell, shell_, value); }
void OnboardingModel::setFolders(bool value) { assign(Field::folders, folders_, value); }
void OnboardingModel::setStep(Step value) { assign(Field::step, step_, value); }

double OnboardingModel::contentHeight() const {
  switch (step_) {
    case Step::summary:
      return detected_.empty() ? 150 : 178;
    case Step::choose:
      return 318;
    case Step::done:
      break;
  }
  const double lines = static_cast<double>(std::max<std::size_t>(results_.size(), 1));
  return std::min(318.0, 104 + 46 * lines);
}

Cancellable OnboardingModel::observe(std::function<void(Field)> observer) {
  return observers_.add(std::move(observer));
}

void OnboardingModel::checkGitHub() {
  std::optional<std::string> gh = Shell::find("gh", platform_.searchFolders);
  if (!gh) {
    assign(Field::githubReady, githubReady_, std::optional<bool>(false));
    return;
  }
  // Only the exit status counts; the output is not read.
  Shell::run(platform_.loop, *gh, {"auth", "status"}, std::nullopt, {}, githubTimeout,
             [life = std::weak_ptr<int>(life_), this](std::optional<Shell::Result> result) {
               if (!life.lock()) return;
               assign(Field::githubReady, githubReady_,
                      std::optional<bool>(result && result->status == 0));
             });
}

void OnboardingModel::apply() {
  std::vector<Result> lines;
  for (Source agent : detected_) {
    if (!selected_.contains(agent)) continue;
    settings_.setMessage(std::nullopt);
    settings_.connect(agent);
    lines.push_back({std::string(displayName(agent)), settings_.message().value_or("")});
  }

  Preferences& prefs = settings_.prefs();
  if (xcodeAvailable_ && xcode_) prefs.setXcodeWatch(true);
  if (github_ && githubReady_.value_or(false)) {
    prefs.setGitEnabled(true);
    prefs.setPrWatch(true);
    prefs.setDeployWatch(true);
  }

  if (shell_) {
    settings_.setShellMessage(std::nullopt);
    settings_.setShellWatch(true);
    lines.push_back({tr("Terminal commands"), settings_.shellMessage().value_or("")});
  }

  if (folders_) {
    settings_.requestFolderAccess();
    lines.push_back(
        {tr("Folders"), tr("Tobrisk checks that it can read Documents, Desktop and Downloads.")});
  }

  assign(Field::results, results_, std::move(lines));
  setStep(Step::done);
}

}  // namespace tobrisk
