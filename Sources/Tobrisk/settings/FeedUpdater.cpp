#include "settings/FeedUpdater.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "foundation/FileIO.h"
#include "session/TobriskPaths.h"
#include "app/L10n.h"
#include "platform/UserInstall.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

constexpr double notesTimeout = 30;
constexpr std::size_t maxFeedBytes = maxResponseBytes;
constexpr std::string_view lastCheckFile = "last-check";
constexpr std::string_view downloadSuffix = ".download";
constexpr std::string_view unpackedSuffix = ".unpacked";

UsageRequest get(std::string url) {
  UsageRequest request;
  request.method = "GET";
  request.url = std::move(url);
  return request;
}

// A fresh name for a download; nothing from the feed goes into a path.
std::optional<std::string> randomName() {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    return std::nullopt;
  std::string name = "update-";
  char hex[3];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    name += hex;
  }
  return name + std::string(downloadSuffix);
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

template <typename Fn>
auto FeedUpdater::weakly(Fn fn) {
  return [life = std::weak_ptr<int>(life_), fn = std::move(fn)](auto&&... args) {
    if (life.lock()) fn(std::forward<decltype(args)>(args)...);
  };
}

FeedUpdater::FeedUpdater(MainLoop& loop, std::unique_ptr<HttpClient> http,
                         std::unique_ptr<ArchiveUnpacker> unpacker, UpdateDriver& driver,
                         Config config)
    : loop_(loop),
      http_(std::move(http)),
      unpacker_(std::move(unpacker)),
      driver_(driver),
      config_(std::move(config)) {}

// Requests in flight stop with the client; their answers are dropped by `life_`.
FeedUpdater::~FeedUpdater() = default;

std::unique_ptr<Updater> FeedUpdater::make(MainLoop& loop, UpdateDriver& driver,
                                           const Preferences& prefs,
                                           std::function<void()> relaunch) {
  Config config;
  config.feedURL = prefs.updateFeedURL();
  config.publicKey = prefs.updatePublicKey();
  config.folder = TobriskPaths::supportDirectory() / "updates";
  config.currentVersion = UpdateModel::currentVersion();
  config.installRoot = UserInstall::standardRoot();
  config.executable = runningProgram();
  auto updater = std::make_unique<FeedUpdater>(loop, std::make_unique<CurlHttpClient>(loop),
                                               std::make_unique<TarUnpacker>(loop), driver,
                                               std::move(config));
  updater->onInstalled = std::move(relaunch);
  return updater;
}

fs::path FeedUpdater::runningProgram() { return UserInstall::runningProgram(); }

bool FeedUpdater::runsInstalled() { return !runningProgram().empty(); }

std::optional<InstallBlocker> FeedUpdater::installBlocker() const {
  const UserInstall install(config_.installRoot.value_or(UserInstall::standardRoot()));
  if (config_.installRoot && install.canReplace(config_.executable)) return std::nullopt;
  switch (install.classify(config_.executable)) {
    case UserInstall::Kind::userInstall:
      return InstallBlocker{
          tr("This copy of Tobrisk is in a folder it cannot change: run scripts/install of the "
             "new version instead."),
          tr("Install the new version to update.")};
    case UserInstall::Kind::package:
      return InstallBlocker{
          tr("This copy of Tobrisk came with a package: the package manager installs its "
             "updates."),
          tr("Update with your package manager.")};
    case UserInstall::Kind::other:
      break;
  }
  return InstallBlocker{tr("This copy of Tobrisk runs from a build folder: a new build of the new "
                           "version updates it."),
                        tr("Rebuild to update this copy.")};
}

bool FeedUpdater::replaceable() const { return !installBlocker().has_value(); }

void FeedUpdater::setAutomaticallyChecks(bool on) {
  automaticChecks_ = on;
  if (!on) {
    automaticTimer_.cancel();
  } else if (started_ && !automaticTimer_.pending()) {
    automaticTimer_ = loop_.every(automaticCheckInterval, 60, weakly([this] { check(false); }));
  }
}

void FeedUpdater::setAutomaticallyDownloads(bool on) { automaticDownloads_ = on; }

std::optional<std::string> FeedUpdater::start() {
  if (started_) return std::nullopt;
  if (!isSendable(get(config_.feedURL))) return "The update feed address is not an https address.";
  std::optional<std::string> key = UpdateSignature::decodeBase64(config_.publicKey);
  if (!key || key->size() != 32) return "The update signing key is not an Ed25519 public key.";
  std::error_code error;
  fs::create_directories(config_.folder, error);
  struct stat info {};
  if (error || ::lstat(config_.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::getuid())
    return "The folder for updates cannot be used.";
  ::chmod(config_.folder.c_str(), 0700);
  // Downloads of an earlier run were never installed; only our own names are removed.
  for (const fs::directory_entry& entry : fs::directory_iterator(config_.folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("update-")) continue;
    if (name.ends_with(downloadSuffix)) removeQuietly(entry.path());
    if (name.ends_with(unpackedSuffix)) fs::remove_all(entry.path(), error);
  }
  if (std::optional<std::string> text =
          FileIO::readFile(config_.folder / std::string(lastCheckFile), 64)) {
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    if (end != text->c_str() && value > 0) lastCheck_ = value;
  }
  started_ = true;
  setAutomaticallyChecks(automaticChecks_);
  return std::nullopt;
}

void FeedUpdater::recordCheck() {
  lastCheck_ = loop_.now();
  const fs::path file = config_.folder / std::string(lastCheckFile);
  const fs::path temporary = config_.folder / (std::string(lastCheckFile) + ".tmp");
  removeQuietly(temporary);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.0f\n", *lastCheck_);
  bool written = FileIO::writeAll(fd, text);
  written = ::close(fd) == 0 && written;
  std::error_code ignored;
  if (written) fs::rename(temporary, file, ignored);
  if (!written || ignored) removeQuietly(temporary);
}

void FeedUpdater::check(bool userInitiated) {
  if (!started_ || busy_) return;
  // An offer on screen stays; a new check would only find it again.
  if (offered_) return;
  busy_ = true;
  const std::uint64_t generation = ++generation_;
  if (userInitiated) {
    driver_.showUserInitiatedUpdateCheck(weakly([this, generation] {
      if (generation != generation_) return;
      ++generation_;
      busy_ = false;
      driver_.dismissUpdateInstallation();
    }));
  }
  http_->send(get(config_.feedURL), config_.feedTimeout,
              weakly([this, generation, userInitiated](std::optional<HttpResponse> response) {
                checked(generation, userInitiated, std::move(response));
              }));
}

UpdateItem FeedUpdater::itemFor(const FeedItem& item) const {
  UpdateItem result;
  result.displayVersion = item.displayVersion;
  result.description = item.description;
  result.contentLength = item.informationOnly ? 0 : item.length;
  result.date = item.date;
  result.informationOnly = item.informationOnly;
  if (item.informationOnly) result.infoURL = item.link;
  return result;
}

void FeedUpdater::checked(std::uint64_t generation, bool userInitiated,
                          std::optional<HttpResponse> response) {
  if (generation != generation_) return;
  busy_ = false;
  if (!response || response->status != 200 || response->body.size() > maxFeedBytes) {
    driver_.showUpdaterError("The update feed could not be read.", [] {});
    return;
  }
  recordCheck();
  std::optional<FeedItem> item =
      UpdateFeed::newest(UpdateFeed::parse(response->body), config_.currentVersion);
  if (!item) {
    driver_.showUpdateNotFound("No newer version is in the update feed.", [] {});
    return;
  }
  offered_ = std::move(*item);
  if (automaticDownloads_ && !userInitiated && !offered_->informationOnly) {
    startDownload(false);
    return;
  }
  driver_.showUpdateFound(
      itemFor(*offered_), {UpdateStage::notDownloaded, userInitiated},
      weakly([this, generation](UpdateChoice choice) { answerFound(generation, choice); }));
  if (!offered_ || offered_->description || !offered_->releaseNotesLink) return;
  http_->send(get(*offered_->releaseNotesLink), notesTimeout,
              weakly([this, generation](std::optional<HttpResponse> notes) {
                if (generation != generation_ || !offered_) return;
                if (notes && notes->status == 200) {
                  driver_.showUpdateReleaseNotes(notes->body);
                } else {
                  driver_.showUpdateReleaseNotesFailedToDownload();
                }
              }));
}

void FeedUpdater::answerFound(std::uint64_t generation, UpdateChoice choice) {
  if (generation != generation_ || !offered_) return;
  // Information pages are opened by the app when their address is https; nothing is fetched.
  if (choice != UpdateChoice::install || offered_->informationOnly) {
    forget();
    return;
  }
  startDownload(true);
}

void FeedUpdater::startDownload(bool shown) {
  std::optional<std::string> name = randomName();
  if (!name) return fail("No name for the download.");
  const fs::path file = config_.folder / *name;
  const std::uint64_t generation = generation_;
  if (shown) {
    driver_.showDownloadInitiated(weakly([this, generation] {
      if (generation != generation_) return;
      forget();
    }));
    if (offered_->length != 0)
      driver_.showDownloadDidReceiveExpectedContentLength(offered_->length);
  }
  const std::uint64_t limit = offered_->length != 0 && offered_->length < maxArchiveBytes
                                  ? offered_->length
                                  : maxArchiveBytes;
  reported_ = 0;
  http_->download(get(offered_->downloadURL), file, limit, config_.downloadTimeout,
                  weakly([this, generation, shown, file](std::optional<HttpDownload> result) {
                    downloaded(generation, shown, file, result);
                  }),
                  weakly([this, generation, shown](std::uint64_t written) {
                    if (generation != generation_ || !shown || written <= reported_) return;
                    driver_.showDownloadDidReceiveData(written - reported_);
                    reported_ = written;
                  }));
}

void FeedUpdater::downloaded(std::uint64_t generation, bool shown, const fs::path& file,
                             std::optional<HttpDownload> result) {
  if (generation != generation_ || !offered_) {
    if (result) removeQuietly(file);
    return;
  }
  if (!result || result->status != 200) {
    if (result) removeQuietly(file);
    return fail("The update could not be downloaded.");
  }
  if (shown && result->bytes > reported_) driver_.showDownloadDidReceiveData(result->bytes - reported_);
  reported_ = result->bytes;
  // Nothing else reads the archive before this check.
  const bool lengthMatches = offered_->length == 0 || offered_->length == result->bytes;
  if (!lengthMatches ||
      !UpdateSignature::verifyFile(file, offered_->signature, config_.publicKey, maxArchiveBytes)) {
    removeQuietly(file);
    return fail("The update's signature does not verify.");
  }
  verified_ = file;
  // A replaceable install gets the update beside its versions, so that moving it in is a rename.
  std::optional<fs::path> folder;
  if (replaceable()) {
    folder = UserInstall(*config_.installRoot).freshFolder();
  } else {
    folder = file;
    folder->replace_extension(std::string(unpackedSuffix));
    if (::mkdir(folder->c_str(), 0700) != 0) folder.reset();
  }
  if (!folder) return fail("No folder to unpack the update into.");
  unpacked_ = folder;
  if (shown) driver_.showDownloadDidStartExtractingUpdate();
  unpacker_->unpack(file, *folder, weakly([this, generation, shown](bool done) {
                      unpacked(generation, shown, done);
                    }));
}

void FeedUpdater::unpacked(std::uint64_t generation, bool shown, bool done) {
  if (generation != generation_ || !offered_) return;
  if (!done) return fail("The update could not be unpacked.");
  if (UserInstall::checkTree(*unpacked_)) return fail("The update holds what no version holds.");
  if (shown) driver_.showExtractionReceivedProgress(1);
  UpdateReply reply =
      weakly([this, generation](UpdateChoice choice) { answerReady(generation, choice); });
  if (shown) {
    driver_.showReadyToInstallAndRelaunch(std::move(reply));
  } else {
    driver_.showUpdateFound(itemFor(*offered_), {UpdateStage::downloaded, false}, std::move(reply));
  }
}

void FeedUpdater::answerReady(std::uint64_t generation, UpdateChoice choice) {
  if (generation != generation_ || !offered_) return;
  if (choice != UpdateChoice::install) {
    forget();
    return;
  }
  driver_.showInstallingUpdate(false, [] {});
  std::optional<std::string> error = "This copy cannot be replaced.";
  if (replaceable() && unpacked_ && UserInstall::isVersionName(offered_->version))
    error = UserInstall(*config_.installRoot).install(*unpacked_, offered_->version);
  else if (replaceable())
    error = "The update's version cannot name a folder.";
  if (error) {
    // `current`, the running version and the user's files are as they were.
    forget();
    driver_.showUpdaterError(*error, [] {});
    driver_.dismissUpdateInstallation();
    return;
  }
  // The folder is the new version now; only the archive is left to remove.
  unpacked_.reset();
  forget();
  if (onInstalled) onInstalled();
}

void FeedUpdater::fail(std::string_view error) {
  forget();
  driver_.showUpdaterError(error, [] {});
}

void FeedUpdater::forget() {
  ++generation_;
  busy_ = false;
  offered_.reset();
  if (verified_) removeQuietly(*verified_);
  verified_.reset();
  std::error_code ignored;
  if (unpacked_) fs::remove_all(*unpacked_, ignored);
  unpacked_.reset();
}

}  // namespace tobrisk
