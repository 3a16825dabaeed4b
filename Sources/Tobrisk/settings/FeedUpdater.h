#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/UpdateFeed.h"
#include "settings/UpdateModel.h"
#include "platform/ArchiveUnpacker.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// The app's own update machinery: reads the update feed over https, downloads the newest
// release's archive into its folder, checks its Ed25519 signature before anything else may touch
// it, and only then unpacks it: for a user install into a fresh folder beside the versions, else
// beside the archive. Every step goes to the driver. An answer to install makes the unpacked folder
// the current version of the user install and asks for the relaunch; a copy that cannot be
// replaced installs nothing. Main thread only; the loop and the driver must outlive it.
class FeedUpdater final : public Updater {
 public:
  struct Config {
    std::string feedURL;
    // Base64 Ed25519 public key of the release signer.
    std::string publicKey;
    // Holds the downloads and the time of the last check; created with mode 0700.
    std::filesystem::path folder;
    std::string currentVersion;
    // The user install updates go into; without one, nothing is installed.
    std::optional<std::filesystem::path> installRoot = std::nullopt;
    // The running program, which decides whether the install may be replaced.
    std::filesystem::path executable = {};
    double feedTimeout = 30;
    double downloadTimeout = 15 * 60;
  };

  // Archives larger than this are refused whatever the feed says.
  static constexpr std::uint64_t maxArchiveBytes = 512ull * 1024 * 1024;
  static constexpr double automaticCheckInterval = 24 * 3600;

  FeedUpdater(MainLoop& loop, std::unique_ptr<HttpClient> http,
              std::unique_ptr<ArchiveUnpacker> unpacker, UpdateDriver& driver, Config config);
  ~FeedUpdater() override;
  FeedUpdater(const FeedUpdater&) = delete;
  FeedUpdater& operator=(const FeedUpdater&) = delete;

  // The app's updater: the feed and key from the settings, the folder {support}/updates.
  // `relaunch` runs once a new version is in place.
  static std::unique_ptr<Updater> make(MainLoop& loop, UpdateDriver& driver,
                                       const Preferences& prefs, std::function<void()> relaunch);
  // Whether the running program's place is known, so that its copy can be judged.
  static bool runsInstalled();
  // The running program, /proc/self/exe resolved; empty when unknown.
  static std::filesystem::path runningProgram();

  // Runs after an installed update, which the app then starts in its place.
  std::function<void()> onInstalled;

  void setAutomaticallyChecks(bool on) override;
  void setAutomaticallyDownloads(bool on) override;
  std::optional<std::string> start() override;
  std::optional<double> lastCheckDate() const override { return lastCheck_; }
  void checkInBackground() override { check(false); }
  void checkForUpdates() override { check(true); }
  std::optional<InstallBlocker> installBlocker() const override;

  // The verified archive of the offered update and the folder it was unpacked into, while there
  // are.
  const std::optional<std::filesystem::path>& verifiedArchive() const { return verified_; }
  const std::optional<std::filesystem::path>& unpackedFolder() const { return unpacked_; }

 private:
  void check(bool userInitiated);
  void checked(std::uint64_t generation, bool userInitiated, std::optional<HttpResponse> response);
  void answerFound(std::uint64_t generation, UpdateChoice choice);
  void startDownload(bool shown);
  void downloaded(std::uint64_t generation, bool shown, const std::filesystem::path& file,
                  std::optional<HttpDownload> result);
  void unpacked(std::uint64_t generation, bool shown, bool done);
  void answerReady(std::uint64_t generation, UpdateChoice choice);
  void fail(std::string_view error);
  bool replaceable() const;
  void forget();
  void recordCheck();
  UpdateItem itemFor(const FeedItem& item) const;
  template <typename Fn>
  auto weakly(Fn fn);

  MainLoop& loop_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<ArchiveUnpacker> unpacker_;
  UpdateDriver& driver_;
  Config config_;
  bool started_ = false;
  bool automaticChecks_ = false;
  bool automaticDownloads_ = false;
  bool busy_ = false;
  std::optional<double> lastCheck_;
  std::optional<FeedItem> offered_;
  std::optional<std::filesystem::path> verified_;
  std::optional<std::filesystem::path> unpacked_;
  // Bytes of the download already told to the driver.
  std::uint64_t reported_ = 0;
  // Moves on with each check and each dismissal, so late answers of an older one are dropped.
  std::uint64_t generation_ = 0;
  Cancellable automaticTimer_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tobrisk
