#include "settings/UpdateModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "activity/ReleaseNotes.h"
#include "foundation/Text.h"
#include "settings/FeedUpdater.h"
#include "app/L10n.h"

namespace tobrisk {

namespace {

constexpr std::size_t maxNoteLines = 12;
constexpr std::uint64_t previewSize = 18'400'000;
// A background check at launch only when the last one is older than this.
constexpr double launchCheckAge = 3600;
constexpr double previewTick = 0.05;
constexpr double previewStep = 0.02;

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool isHttpsAddress(std::string_view url) {
  std::size_t colon = url.find(':');
  return colon != std::string_view::npos && lowered(url.substr(0, colon)) == "https";
}

// Takes a pending action out before running it, so a reentrant call finds it gone.
template <typename Action>
Action take(Action& action) {
  Action taken = std::move(action);
  action = nullptr;
  return taken;
}

}  // namespace

std::string fileSizeText(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  struct Unit {
    double scale;
    const char* name;
    int decimals;
  };
  constexpr Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}};
  const Unit* unit = &units[0];
  for (const Unit& candidate : units)
    if (static_cast<double>(bytes) >= candidate.scale) unit = &candidate;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", unit->decimals,
                static_cast<double>(bytes) / unit->scale);
  std::string number(text);
  if (number.find('.') != std::string::npos) {
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
  }
  return number + " " + unit->name;
}

UpdateModel::UpdateModel(Preferences& prefs, MainLoop& loop, Workspace& workspace)
    : makeUpdater([this](UpdateDriver& driver) -> std::unique_ptr<Updater> {
        return FeedUpdater::make(loop_, driver, prefs_, [this] {
          if (onRelaunch) onRelaunch();
        });
      }),
      isInstalledApp(&FeedUpdater::runsInstalled),
      prefs_(prefs),
      loop_(loop),
      workspace_(workspace),
      since_(loop.now()) {}

// The updater reports to the driver, so it goes first.
UpdateModel::~UpdateModel() {
  updater_.reset();
  driver_.reset();
}

bool UpdateModel::active() const {
  switch (phase_) {
    case Phase::idle:
    case Phase::checking:
      return false;
    default:
      return true;
  }
}

std::string_view UpdateModel::rawValue(Phase phase) {
  switch (phase) {
    case Phase::idle:
      return "idle";
    case Phase::checking:
      return "checking";
    case Phase::available:
      return "available";
    case Phase::downloading:
      return "downloading";
    case Phase::extracting:
      return "extracting";
    case Phase::ready:
      return "ready";
    case Phase::installing:
      return "installing";
  }
  return "idle";
}

std::string UpdateModel::currentVersion() {
#ifdef TOBRISK_VERSION
  std::string_view version = TOBRISK_VERSION;
  if (!version.empty()) return std::string(version);
#endif
  return "dev";
}

std::string UpdateModel::nextVersion(std::string_view after) {
  std::vector<std::uint64_t> numbers;
  std::size_t begin = 0;
  while (begin <= after.size()) {
    std::size_t end = after.find('.', begin);
    if (end == std::string_view::npos) end = after.size();
    std::string_view piece = after.substr(begin, end - begin);
    if (!piece.empty()) {
      std::uint64_t value = 0;
      bool numeric = piece.size() <= 18;
      for (char c : piece) numeric = numeric && c >= '0' && c <= '9';
      if (numeric)
        for (char c : piece) value = value * 10 + static_cast<std::uint64_t>(c - '0');
      numbers.push_back(numeric ? value : 0);
    }
    begin = end + 1;
  }
  if (numbers.empty()) return "1.0.0";
  numbers.back() += 1;
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ".";
    text += std::to_string(numbers[i]);
  }
  return text;
}

void UpdateModel::start() {
  ++starts_;
  if (updater_) return;
  if (!isInstalledApp || !isInstalledApp()) {
    unavailable_ = tr("Updates need the installed app.");
    changed();
    return;
  }
  if (prefs_.updatePublicKey().empty()) {
    unavailable_ = tr("This build has no update signing key.");
    changed();
    return;
  }
  auto driver = std::make_unique<UpdateDriver>(*this);
  std::unique_ptr<Updater> updater = makeUpdater ? makeUpdater(*driver) : nullptr;
  if (!updater) {
    unavailable_ = tr("Updates need the installed app.");
    changed();
    return;
  }
  updater->setAutomaticallyChecks(true);
  updater->setAutomaticallyDownloads(prefs_.autoDownloadUpdates());
  if (std::optional<std::string> error = updater->start()) {
    // The updater goes before the driver it reports to.
    updater.reset();
    unavailable_ = std::move(*error);
    changed();
    return;
  }
  driver_ = std::move(driver);
  updater_ = std::move(updater);
  if (std::optional<double> last = updater_->lastCheckDate();
      last && loop_.now() - *last > launchCheckAge)
    updater_->checkInBackground();
}

void UpdateModel::setAutomaticallyDownloads(bool on) {
  if (updater_) updater_->setAutomaticallyDownloads(on);
}

void UpdateModel::checkNow() {
  ++checks_;
  if (isPreview_) endPreview();
  if (active()) {
    if (onReveal) onReveal();
    return;
  }
  if (updater_) {
    if (phase_ == Phase::checking) return;
    setStatus(std::nullopt);
    userInitiated_ = true;
    updater_->checkForUpdates();
    return;
  }
  setStatus(unavailable_);
  if (onNotice) onNotice(unavailable_ ? *unavailable_ : tr("Couldn't check for updates"));
}

void UpdateModel::later() {
  if (isPreview_) {
    endPreview();
    return;
  }
  if (replyFound_) take(replyFound_)(UpdateChoice::dismiss);
  if (replyReady_) take(replyReady_)(UpdateChoice::dismiss);
  reset();
}

void UpdateModel::download() {
  if (isPreview_) {
    simulateDownload();
    return;
  }
  if (release_ && release_->infoURL && release_->size == 0 && isHttpsAddress(*release_->infoURL)) {
    workspace_.openLink(*release_->infoURL);
    later();
    return;
  }
  if (!replyFound_) return;
  UpdateReply reply = take(replyFound_);
  reply(UpdateChoice::install);
  set(Phase::downloading, 0);
}

void UpdateModel::restart() {
  if (isPreview_) {
    endPreview();
    if (onNotice) onNotice(tr("A preview: nothing was installed."));
    return;
  }
  // A copy that cannot be replaced keeps its prompt and says how it is updated instead.
  if (std::optional<std::string> blocker = updater_ ? updater_->installBlocker() : std::nullopt) {
    setStatus(*blocker);
    if (onNotice) onNotice(*blocker);
    return;
  }
  // The user asked for this step, so a failure of it is told, not only recorded.
  userInitiated_ = true;
  set(Phase::installing, std::nullopt);
  if (replyReady_) {
    take(replyReady_)(UpdateChoice::install);
  } else if (installNow_) {
    take(installNow_)();
  }
}

void UpdateModel::preview(std::optional<std::string> notes) {
  if (isPreview_ || active()) return;
  isPreview_ = true;
  Release release;
  release.version = nextVersion(currentVersion());
  release.notes = notes ? std::move(*notes)
                        : tr("This is a preview of the update prompt.\nRelease notes appear here, "
                             "one line per change.\nNothing is downloaded or installed.");
  release.size = previewSize;
  release.date = loop_.now();
  release_ = std::move(release);
  since_ = loop_.now();
  changed();
  if (prefs_.autoDownloadUpdates()) {
    set(Phase::ready, 1);
  } else {
    set(Phase::available, 0);
  }
  if (onReveal) onReveal();
}

void UpdateModel::endPreview() {
  previewTimer_.cancel();
  if (isPreview_) {
    isPreview_ = false;
    changed();
  }
  reset();
}

void UpdateModel::cancelDownload() {
  // The action may reset the model, which drops it: call a copy.
  if (std::function<void()> cancel = cancelDownload_) cancel();
}

void UpdateModel::simulateDownload() {
  set(Phase::downloading, 0);
  // The timer is a member, so a tick never outlives the model.
  previewTimer_ = loop_.every(previewTick, 0, [this] {
    double next = progress_ + previewStep;
    if (next < 1) {
      set(Phase::downloading, next);
    } else {
      previewTimer_.cancel();
      set(Phase::ready, 1);
    }
  });
}

void UpdateModel::set(Phase phase, std::optional<double> progress) {
  bool different = false;
  if (phase != phase_) {
    since_ = loop_.now();
    phase_ = phase;
    different = true;
  }
  if (progress) {
    double clamped = std::isnan(*progress) ? 0 : std::clamp(*progress, 0.0, 1.0);
    if (clamped != progress_) {
      progress_ = clamped;
      different = true;
    }
  }
  if (different) changed();
  rebuild();
}

void UpdateModel::reset() {
  bool different = phase_ != Phase::idle || release_ || progress_ != 0;
  phase_ = Phase::idle;
  release_.reset();
  progress_ = 0;
  replyFound_ = nullptr;
  replyReady_ = nullptr;
  installNow_ = nullptr;
  cancelDownload_ = nullptr;
  cancelCheck_ = nullptr;
  expected_ = 0;
  received_ = 0;
  if (different) changed();
  rebuild();
}

void UpdateModel::rebuild() {
  std::vector<SessionRecord> records;
  if (active() && release_) {
    SessionRecord record(Source::update, "update", "Tobrisk", since_);
    record.state = SessionState::working;
    record.lastEvent = std::string(rawValue(phase_));
    record.title = "Tobrisk " + release_->version;
    record.summary = release_->notes;
    std::string detail = tr("You have %@", currentVersion());
    if (release_->size != 0) detail += " · " + fileSizeText(release_->size);
    if (isPreview_) detail += " · " + tr("Preview");
    record.detail = std::move(detail);
    if (release_->infoURL) record.openURL = *release_->infoURL;
    records.push_back(std::move(record));
  }
  if (records == records_) return;
  records_ = std::move(records);
  changed();
  if (onChange) onChange();
}

void UpdateModel::finish(std::optional<std::string> status, bool notice) {
  setStatus(status);
  userInitiated_ = false;
  if (phase_ == Phase::checking) {
    phase_ = Phase::idle;
    changed();
    rebuild();
  }
  if (notice && status && onNotice) onNotice(*status);
}

void UpdateModel::setStatus(std::optional<std::string> status) {
  if (status == status_) return;
  status_ = std::move(status);
  changed();
}

// MARK: driver

UpdateModel::Release UpdateDriver::makeRelease(const UpdateItem& item, bool withInfoPage) const {
  UpdateModel::Release release;
  release.version = item.displayVersion;
  release.notes = item.description ? ReleaseNotes::plainText(*item.description, maxNoteLines) : "";
  release.size = item.contentLength;
  release.date = item.date;
  if (withInfoPage && item.informationOnly) release.infoURL = item.infoURL;
  return release;
}

void UpdateDriver::requestPermission(
    const std::function<void(bool automaticChecks, bool sendProfile)>& reply) {
  if (reply) reply(true, false);
}

void UpdateDriver::showUserInitiatedUpdateCheck(std::function<void()> cancel) {
  model_.cancelCheck_ = std::move(cancel);
  model_.set(UpdateModel::Phase::checking, std::nullopt);
}

void UpdateDriver::showUpdateFound(const UpdateItem& item, UpdateState state, UpdateReply reply) {
  UpdateModel::Release release = makeRelease(item, true);
  if (model_.release_ != release) {
    model_.release_ = std::move(release);
    model_.changed();
  }
  model_.rebuild();
  model_.replyFound_ = std::move(reply);
  model_.userInitiated_ = false;
  model_.setStatus(std::nullopt);
  if (state.stage == UpdateStage::downloaded) {
    model_.replyReady_ = take(model_.replyFound_);
    model_.set(UpdateModel::Phase::ready, 1);
  } else {
    model_.set(UpdateModel::Phase::available, 0);
  }
  if (state.userInitiated && model_.onReveal) model_.onReveal();
}

void UpdateDriver::showUpdateReleaseNotes(std::string_view data) {
  if (!model_.release_ || !model_.release_->notes.empty()) return;
  if (!Text::isValidUTF8(data)) return;
  model_.release_->notes = ReleaseNotes::plainText(data, maxNoteLines);
  model_.changed();
  model_.rebuild();
}

void UpdateDriver::showUpdateNotFound(std::string_view, const std::function<void()>& acknowledge) {
  bool notice = model_.userInitiated_;
  model_.finish(tr("Version %@ is the latest.", UpdateModel::currentVersion()), notice);
  if (acknowledge) acknowledge();
}

void UpdateDriver::showUpdaterError(std::string_view, const std::function<void()>& acknowledge) {
  bool notice = model_.userInitiated_;
  if (model_.phase_ == UpdateModel::Phase::downloading ||
      model_.phase_ == UpdateModel::Phase::extracting)
    model_.reset();
  model_.finish(tr("Couldn't check for updates"), notice);
  if (acknowledge) acknowledge();
}

void UpdateDriver::showDownloadInitiated(std::function<void()> cancel) {
  model_.cancelDownload_ = std::move(cancel);
  model_.received_ = 0;
  model_.expected_ = 0;
  model_.set(UpdateModel::Phase::downloading, 0);
}

void UpdateDriver::showDownloadDidReceiveExpectedContentLength(std::uint64_t length) {
  model_.expected_ = length;
}

void UpdateDriver::showDownloadDidReceiveData(std::uint64_t length) {
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - model_.received_;
  model_.received_ += std::min(length, room);
  if (model_.expected_ != 0)
    model_.set(UpdateModel::Phase::downloading,
               static_cast<double>(model_.received_) / static_cast<double>(model_.expected_));
}

void UpdateDriver::showDownloadDidStartExtractingUpdate() {
  model_.set(UpdateModel::Phase::extracting, 0);
}

void UpdateDriver::showExtractionReceivedProgress(double fraction) {
  model_.set(UpdateModel::Phase::extracting, fraction);
}

void UpdateDriver::showReadyToInstallAndRelaunch(UpdateReply reply) {
  model_.replyReady_ = std::move(reply);
  model_.set(UpdateModel::Phase::ready, 1);
}

void UpdateDriver::showInstallingUpdate(bool, const std::function<void()>&) {
  model_.set(UpdateModel::Phase::installing, std::nullopt);
}

void UpdateDriver::showUpdateInstalledAndRelaunched(bool,
                                                    const std::function<void()>& acknowledge) {
  if (acknowledge) acknowledge();
}

void UpdateDriver::dismissUpdateInstallation() {
  model_.cancelCheck_ = nullptr;
  if (model_.phase_ == UpdateModel::Phase::checking ||
      model_.phase_ == UpdateModel::Phase::installing)
    model_.reset();
}

bool UpdateDriver::willInstallUpdateOnQuit(const UpdateItem& item,
                                           std::function<void()> immediateInstall) {
  UpdateModel::Release release = makeRelease(item, false);
  if (model_.release_ != release) {
    model_.release_ = std::move(release);
    model_.changed();
  }
  model_.rebuild();
  model_.installNow_ = std::move(immediateInstall);
  model_.set(UpdateModel::Phase::ready, 1);
  return true;
}

}  // namespace tobrisk
