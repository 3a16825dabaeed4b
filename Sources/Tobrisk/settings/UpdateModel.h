#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/SessionRecord.h"
#include "app/ObserverList.h"
#include "app/Preferences.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"

namespace tobrisk {

// The answer to an offered update. The model only ever answers install or dismiss.
enum class UpdateChoice { install, dismiss, skip };
using UpdateReply = std::function<void(UpdateChoice)>;

// An offered update as the updater describes it.
struct UpdateItem {
  std::string displayVersion;
  // Release notes, HTML or plain text.
  std::optional<std::string> description;
  std::uint64_t contentLength = 0;
  std::optional<double> date;
  bool informationOnly = false;
  std::optional<std::string> infoURL;
  bool operator==(const UpdateItem&) const = default;
};

enum class UpdateStage { notDownloaded, downloaded, installing };
struct UpdateState {
  UpdateStage stage = UpdateStage::notDownloaded;
  bool userInitiated = false;
};

class UpdateDriver;

// How a copy that cannot be replaced is updated instead: the full sentence for the settings and
// the update detail, and a short one that fits the island's notice.
struct InstallBlocker {
  std::string status;
  std::string notice;
};

// The update machinery the model starts and asks for checks; it reports every step to the
// driver it was made with, on the main thread.
class Updater {
 public:
  virtual ~Updater() = default;
  virtual void setAutomaticallyChecks(bool on) = 0;
  virtual void setAutomaticallyDownloads(bool on) = 0;
  // Nothing when started, else the reason it cannot run.
  virtual std::optional<std::string> start() = 0;
  // Seconds since 1970 of the last check, when one is known.
  virtual std::optional<double> lastCheckDate() const = 0;
  virtual void checkInBackground() = 0;
  virtual void checkForUpdates() = 0;
  // Nothing when an update can be installed over the running copy; else how this copy is updated
  // instead.
  virtual std::optional<InstallBlocker> installBlocker() const { return std::nullopt; }
};

// The app's software-update state: turns the updater's steps into a phase, the offered release
// and a progress, publishes them as one island record and carries the user's answers back. Main
// thread only; the loop, the settings and the workspace must outlive it.
class UpdateModel {
 public:
  // In declared order; stored by case name.
  enum class Phase { idle, checking, available, downloading, extracting, ready, installing };

  struct Release {
    std::string version;
    // Plain text, at most 12 lines.
    std::string notes;
    // Bytes; 0 when unknown or nothing is downloaded.
    std::uint64_t size = 0;
    std::optional<double> date;
    // Only for an update that is an information page alone.
    std::optional<std::string> infoURL;
    bool operator==(const Release&) const = default;
  };

  // Makes the updater that reports to `driver`; nothing when no updater can be made.
  using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdateDriver& driver)>;

  UpdateModel(Preferences& prefs, MainLoop& loop, Workspace& workspace);
  ~UpdateModel();
  UpdateModel(const UpdateModel&) = delete;
  UpdateModel& operator=(const UpdateModel&) = delete;

  // How start() makes the updater and whether the app runs from its installed place; the
  // defaults are the feed updater and the installed-program check. Set before start().
  UpdaterFactory makeUpdater;
  std::function<bool()> isInstalledApp;

  Phase phase() const { return phase_; }
  const std::optional<Release>& release() const { return release_; }
  double progress() const { return progress_; }
  bool isPreview() const { return isPreview_; }
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  const std::vector<SessionRecord>& records() const { return records_; }
  bool active() const;

  std::function<void()> onChange;
  std::function<void(std::string)> onNotice;
  std::function<void()> onReveal;
  // The update is in place: the app ends and starts the new version.
  std::function<void()> onRelaunch;
  // Called after any of the observed fields above changed.
  [[nodiscard]] Cancellable observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }

  void start();
  void checkNow();
  void later();
  void download();
  void restart();
  void preview(std::optional<std::string> notes = std::nullopt);
  void endPreview();
  // Stops a running download through the updater's cancel action, when it gave one.
  void cancelDownload();

  bool hasUpdater() const { return updater_ != nullptr; }
  void setAutomaticallyDownloads(bool on);

  // How often start() and checkNow() ran, for the app's wiring checks.
  int starts() const { return starts_; }
  int checks() const { return checks_; }

  static std::string currentVersion();
  static std::string nextVersion(std::string_view after);
  static std::string_view rawValue(Phase phase);

 private:
  friend class UpdateDriver;

  void set(Phase phase, std::optional<double> progress);
  void reset();
  void rebuild();
  void finish(std::optional<std::string> status, bool notice);
  void simulateDownload();
  void setStatus(std::optional<std::string> status);
  void changed() { observers_.notify(); }

  Preferences& prefs_;
  MainLoop& loop_;
  Workspace& workspace_;

  Phase phase_ = Phase::idle;
  std::optional<Release> release_;
  double progress_ = 0;
  bool isPreview_ = false;
  std::optional<std::string> status_;
  std::optional<std::string> unavailable_;
  std::vector<SessionRecord> records_;

  std::unique_ptr<UpdateDriver> driver_;
  std::unique_ptr<Updater> updater_;
  double since_;
  UpdateReply replyFound_;
  UpdateReply replyReady_;
  std::function<void()> installNow_;
  std::function<void()> cancelCheck_;
  std::function<void()> cancelDownload_;
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  Cancellable previewTimer_;
  bool userInitiated_ = false;

  ObserverList<> observers_;
  int starts_ = 0;
  int checks_ = 0;
};

// Takes the updater's reports instead of windows and turns each into a change of the model. The
// model owns it and outlives it. Main thread only.
class UpdateDriver {
 public:
  explicit UpdateDriver(UpdateModel& model) : model_(model) {}

  // Automatic checks on; no system profile sent.
  void requestPermission(const std::function<void(bool automaticChecks, bool sendProfile)>& reply);
  void showUserInitiatedUpdateCheck(std::function<void()> cancel);
  void showUpdateFound(const UpdateItem& item, UpdateState state, UpdateReply reply);
  void showUpdateReleaseNotes(std::string_view data);
  void showUpdateReleaseNotesFailedToDownload() {}
  void showUpdateNotFound(std::string_view error, const std::function<void()>& acknowledge);
  // The error's text is never shown.
  void showUpdaterError(std::string_view error, const std::function<void()>& acknowledge);
  void showDownloadInitiated(std::function<void()> cancel);
  void showDownloadDidReceiveExpectedContentLength(std::uint64_t length);
  void showDownloadDidReceiveData(std::uint64_t length);
  void showDownloadDidStartExtractingUpdate();
  void showExtractionReceivedProgress(double fraction);
  void showReadyToInstallAndRelaunch(UpdateReply reply);
  void showInstallingUpdate(bool applicationTerminated, const std::function<void()>& retry);
  void showUpdateInstalledAndRelaunched(bool relaunched, const std::function<void()>& acknowledge);
  void dismissUpdateInstallation();
  // The updater's delegate question; true: the app offers the installation itself.
  bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstall);

 private:
  UpdateModel::Release makeRelease(const UpdateItem& item, bool withInfoPage) const;

  UpdateModel& model_;
};

// A byte count as a file size: "18.4 MB", decimal units.
std::string fileSizeText(std::uint64_t bytes);

}  // namespace tobrisk
