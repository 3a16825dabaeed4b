#include <gtest/gtest.h>

#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "settings/UpdateModel.h"

namespace tobrisk {
namespace {

using Phase = UpdateModel::Phase;

// What the model asked of its updater; kept outside, since the model owns the updater.
struct UpdaterLog {
  std::optional<std::string> startError;
  std::optional<double> lastCheck;
  std::vector<bool> autoDownloads;
  bool autoChecks = false;
  int starts = 0;
  int backgroundChecks = 0;
  int userChecks = 0;
};

class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(UpdaterLog& log) : log_(log) {}
  void setAutomaticallyChecks(bool on) override { log_.autoChecks = on; }
  void setAutomaticallyDownloads(bool on) override { log_.autoDownloads.push_back(on); }
  std::optional<std::string> start() override {
    ++log_.starts;
    return log_.startError;
  }
  std::optional<double> lastCheckDate() const override { return log_.lastCheck; }
  void checkInBackground() override { ++log_.backgroundChecks; }
  void checkForUpdates() override { ++log_.userChecks; }

 private:
  UpdaterLog& log_;
};

UpdateItem item(std::string version, std::uint64_t size = 18'400'000) {
  UpdateItem result;
  result.displayVersion = std::move(version);
  result.description = "<ul><li>One</li><li>Two</li></ul>";
  result.contentLength = size;
  return result;
}

class UpdateModelTest : public ::testing::Test {
 protected:
  UpdateModelTest() : prefs_(dir_.path() / "settings.json") {
    prefs_.setUpdatePublicKey("key");
    model_.makeUpdater = [this](UpdateDriver& driver) {
      driver_ = &driver;
      return std::make_unique<FakeUpdater>(log_);
    };
    model_.isInstalledApp = [] { return true; };
    model_.onChange = [this] { ++changes_; };
    model_.onNotice = [this](std::string notice) { notices_.push_back(std::move(notice)); };
    model_.onReveal = [this] { ++reveals_; };
  }

  UpdateDriver& started() {
    model_.start();
    EXPECT_NE(driver_, nullptr);
    return *driver_;
  }

  // An offer with its reply recorded in `answers_`.
  UpdateDriver& offered(UpdateStage stage = UpdateStage::notDownloaded, bool user = false) {
    UpdateDriver& driver = started();
    driver.showUpdateFound(item("1.4"), {stage, user},
                           [this](UpdateChoice choice) { answers_.push_back(choice); });
    return driver;
  }

  test::ScopedTempDir dir_;
  Preferences prefs_;
  test::ManualMainLoop loop_;
  test::FakeWorkspace workspace_;
  UpdaterLog log_;
  UpdateDriver* driver_ = nullptr;
  UpdateModel model_{prefs_, loop_, workspace_};
  std::vector<UpdateChoice> answers_;
  std::vector<std::string> notices_;
  int changes_ = 0;
  int reveals_ = 0;
};

TEST(UpdateModelVersions, NextVersionCountsUpTheLastNumber) {
  struct Case {
    std::string_view after, next;
  };
  for (const Case& c :
       {Case{"1.2.3", "1.2.4"}, Case{"2.0", "2.1"}, Case{"dev", "1"}, Case{"1..5", "1.6"},
        Case{"1.2b", "1.1"}, Case{"", "1.0.0"}, Case{"...", "1.0.0"}})
    EXPECT_EQ(UpdateModel::nextVersion(c.after), c.next) << c.after;
}

TEST(UpdateModelVersions, FileSizesUseDecimalUnits) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  for (const Case& c :
       {Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1500, "2 KB"}, Case{18'400'000, "18.4 MB"},
        Case{18'000'000, "18 MB"}, Case{1'840'000'000, "1.84 GB"}})
    EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(UpdateModelTest, WithoutAnUpdaterCheckNowShowsWhy) {
  struct Case {
    bool installed;
    std::string key;
    std::optional<std::string> startError;
    std::string why;
  };
  for (const Case& c : {Case{false, "key", std::nullopt, "Updates need the installed app."},
                        Case{true, "", std::nullopt, "This build has no update signing key."},
                        Case{true, "key", "The feed is broken.", "The feed is broken."}}) {
    UpdaterLog log;
    log.startError = c.startError;
    prefs_.setUpdatePublicKey(c.key);
    UpdateModel model(prefs_, loop_, workspace_);
    model.isInstalledApp = [&] { return c.installed; };
    model.makeUpdater = [&](UpdateDriver&) { return std::make_unique<FakeUpdater>(log); };
    std::vector<std::string> notices;
    model.onNotice = [&](std::string notice) { notices.push_back(notice); };
    model.start();
    EXPECT_FALSE(model.hasUpdater()) << c.why;
    EXPECT_EQ(model.unavailable(), c.why);
    model.checkNow();
    EXPECT_EQ(model.status(), c.why);
    EXPECT_EQ(notices, std::vector<std::string>{c.why});
    EXPECT_EQ(log.userChecks, 0);
  }
}

TEST_F(UpdateModelTest, StartChecksInTheBackgroundOnlyAfterAnHourSinceTheLastCheck) {
  struct Case {
    std::optional<double> age;
    int checks;
  };
  prefs_.setAutoDownloadUpdates(true);
  for (const Case& c : {Case{std::nullopt, 0}, Case{100, 0}, Case{3601, 1}}) {
    UpdaterLog log;
    if (c.age) log.lastCheck = loop_.now() - *c.age;
    UpdateModel model(prefs_, loop_, workspace_);
    model.isInstalledApp = [] { return true; };
    model.makeUpdater = [&](UpdateDriver&) { return std::make_unique<FakeUpdater>(log); };
    model.start();
    EXPECT_TRUE(model.hasUpdater());
    EXPECT_TRUE(log.autoChecks);
    EXPECT_EQ(log.autoDownloads, std::vector<bool>{true});
    EXPECT_EQ(log.backgroundChecks, c.checks);
    model.setAutomaticallyDownloads(false);
    EXPECT_EQ(log.autoDownloads, (std::vector<bool>{true, false}));
  }
}

TEST_F(UpdateModelTest, AnOfferShowsAsOneIslandRecordAndOnlyAUserCheckRevealsIt) {
  offered();
  EXPECT_EQ(model_.phase(), Phase::available);
  EXPECT_EQ(reveals_, 0);
  ASSERT_EQ(model_.records().size(), 1u);
  const SessionRecord& record = model_.records()[0];
  EXPECT_EQ(record.source, Source::update);
  EXPECT_EQ(record.key(), "update-update");
  EXPECT_EQ(record.state, SessionState::working);
  EXPECT_EQ(record.title, "Tobrisk 1.4");
  EXPECT_EQ(record.summary, "• One\n• Two");
  EXPECT_EQ(record.detail, "You have " + UpdateModel::currentVersion() + " · 18.4 MB");
  EXPECT_EQ(record.lastEvent, "available");
  EXPECT_FALSE(record.openURL.has_value());
  EXPECT_EQ(changes_, 1);

  driver_->showUpdateFound(item("1.4"), {UpdateStage::notDownloaded, true}, [](UpdateChoice) {});
  EXPECT_EQ(reveals_, 1);
  EXPECT_EQ(changes_, 1) << "the same offer again changes nothing";
}

TEST_F(UpdateModelTest, DownloadAnswersInstallAndProgressCountsFromTheKnownLength) {
  UpdateDriver& driver = offered();
  model_.download();
  EXPECT_EQ(answers_, std::vector<UpdateChoice>{UpdateChoice::install});
  EXPECT_EQ(model_.phase(), Phase::downloading);
  model_.download();
  EXPECT_EQ(answers_.size(), 1u) << "the reply is answered once";

  int cancels = 0;
  driver.showDownloadInitiated([&] { ++cancels; });
  driver.showDownloadDidReceiveData(100);
  EXPECT_EQ(model_.progress(), 0) << "no length yet";
  driver.showDownloadDidReceiveExpectedContentLength(1000);
  EXPECT_EQ(model_.progress(), 0);
  driver.showDownloadDidReceiveData(300);
  EXPECT_DOUBLE_EQ(model_.progress(), 0.4);
  EXPECT_EQ(model_.records()[0].lastEvent, "downloading");

  driver.showDownloadDidStartExtractingUpdate();
  EXPECT_EQ(model_.phase(), Phase::extracting);
  EXPECT_EQ(model_.progress(), 0);
  driver.showExtractionReceivedProgress(-0.5);
  EXPECT_EQ(model_.progress(), 0);
  driver.showExtractionReceivedProgress(1.5);
  EXPECT_EQ(model_.progress(), 1);

  driver.showReadyToInstallAndRelaunch([this](UpdateChoice choice) { answers_.push_back(choice); });
  EXPECT_EQ(model_.phase(), Phase::ready);
  model_.restart();
  EXPECT_EQ(model_.phase(), Phase::installing);
  EXPECT_EQ(answers_, (std::vector<UpdateChoice>{UpdateChoice::install, UpdateChoice::install}));
  driver.dismissUpdateInstallation();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_TRUE(model_.records().empty());
  EXPECT_EQ(cancels, 0);
}

TEST_F(UpdateModelTest, AnOfferAlreadyDownloadedIsReadyAndLaterDismissesIt) {
  offered(UpdateStage::downloaded);
  EXPECT_EQ(model_.phase(), Phase::ready);
  EXPECT_EQ(model_.progress(), 1);
  model_.download();
  EXPECT_TRUE(answers_.empty()) << "nothing left to download";
  model_.later();
  EXPECT_EQ(answers_, std::vector<UpdateChoice>{UpdateChoice::dismiss});
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_FALSE(model_.release().has_value());
  EXPECT_TRUE(model_.records().empty());
}

TEST_F(UpdateModelTest, CheckResultsNoticeOnlyWhenTheUserAskedAndNeverShowTheError) {
  UpdateDriver& driver = started();
  int acknowledged = 0;
  driver.showUpdateNotFound("whatever", [&] { ++acknowledged; });
  const std::string latest = "Version " + UpdateModel::currentVersion() + " is the latest.";
  EXPECT_EQ(model_.status(), latest);
  EXPECT_TRUE(notices_.empty());

  model_.checkNow();
  EXPECT_EQ(log_.userChecks, 1);
  EXPECT_FALSE(model_.status().has_value());
  driver.showUserInitiatedUpdateCheck([] {});
  EXPECT_EQ(model_.phase(), Phase::checking);
  model_.checkNow();
  EXPECT_EQ(log_.userChecks, 1) << "no second check while one runs";
  driver.showUpdaterError("secret server text", [&] { ++acknowledged; });
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_EQ(model_.status(), "Couldn't check for updates");
  EXPECT_EQ(notices_, std::vector<std::string>{"Couldn't check for updates"});
  EXPECT_EQ(acknowledged, 2);

  // A failed download drops the offer; without a user check there is no notice.
  offered();
  model_.download();
  driver.showUpdaterError("disk full", [] {});
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_FALSE(model_.release().has_value());
  EXPECT_TRUE(model_.records().empty());
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(UpdateModelTest, CheckNowDuringAnOfferOnlyRevealsIt) {
  offered();
  model_.checkNow();
  EXPECT_EQ(reveals_, 1);
  EXPECT_EQ(log_.userChecks, 0);
}

TEST_F(UpdateModelTest, DismissingTheInstallationLeavesAnOfferAndEndsACheck) {
  UpdateDriver& driver = offered();
  driver.dismissUpdateInstallation();
  EXPECT_EQ(model_.phase(), Phase::available);
  model_.later();
  model_.checkNow();
  int cancels = 0;
  driver.showUserInitiatedUpdateCheck([&] { ++cancels; });
  driver.dismissUpdateInstallation();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_EQ(cancels, 0);
}

TEST_F(UpdateModelTest, InformationOnlyReleaseOpensOnlyHttpsPages) {
  struct Case {
    std::string url;
    bool opens;
  };
  for (const Case& c : {Case{"HTTPS://example.com/news", true}, Case{"http://example.com", false},
                        Case{"file:///etc/passwd", false}}) {
    UpdateDriver& driver = started();
    UpdateItem page = item("1.5", 0);
    page.informationOnly = true;
    page.infoURL = c.url;
    answers_.clear();
    workspace_.links.clear();
    driver.showUpdateFound(page, {}, [this](UpdateChoice choice) { answers_.push_back(choice); });
    ASSERT_EQ(model_.records().size(), 1u);
    EXPECT_EQ(model_.records()[0].openURL, c.url);
    model_.download();
    if (c.opens) {
      EXPECT_EQ(workspace_.links, std::vector<std::string>{c.url});
      EXPECT_EQ(answers_, std::vector<UpdateChoice>{UpdateChoice::dismiss});
      EXPECT_EQ(model_.phase(), Phase::idle);
    } else {
      EXPECT_TRUE(workspace_.links.empty()) << c.url;
      EXPECT_EQ(answers_, std::vector<UpdateChoice>{UpdateChoice::install});
      model_.later();
    }
  }
}

TEST_F(UpdateModelTest, InstallOnQuitIsOfferedAndRestartInstallsNow) {
  UpdateDriver& driver = started();
  UpdateItem quitting = item("2.0");
  quitting.informationOnly = true;
  quitting.infoURL = "https://example.com";
  int installs = 0;
  EXPECT_TRUE(driver.willInstallUpdateOnQuit(quitting, [&] { ++installs; }));
  EXPECT_EQ(model_.phase(), Phase::ready);
  EXPECT_FALSE(model_.release()->infoURL.has_value());
  model_.restart();
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(model_.phase(), Phase::installing);
}

TEST_F(UpdateModelTest, DownloadedNotesFillOnlyEmptyNotesAndMustBeUTF8) {
  UpdateDriver& driver = started();
  UpdateItem bare = item("1.4");
  bare.description.reset();
  driver.showUpdateFound(bare, {}, [](UpdateChoice) {});
  driver.showUpdateReleaseNotes("\xff\xfe bad");
  EXPECT_EQ(model_.release()->notes, "");
  driver.showUpdateReleaseNotes("<p>Hello</p>");
  EXPECT_EQ(model_.release()->notes, "Hello");
  EXPECT_EQ(model_.records()[0].summary, "Hello");
  driver.showUpdateReleaseNotes("<p>Other</p>");
  EXPECT_EQ(model_.release()->notes, "Hello");
}

TEST_F(UpdateModelTest, PreviewFollowsTheDownloadSettingAndInstallsNothing) {
  started();
  prefs_.setAutoDownloadUpdates(true);
  model_.preview();
  EXPECT_TRUE(model_.isPreview());
  EXPECT_EQ(model_.phase(), Phase::ready);
  EXPECT_EQ(model_.progress(), 1);
  EXPECT_EQ(reveals_, 1);
  EXPECT_EQ(model_.release()->version, UpdateModel::nextVersion(UpdateModel::currentVersion()));
  EXPECT_EQ(model_.records()[0].detail,
            "You have " + UpdateModel::currentVersion() + " · 18.4 MB · Preview");
  model_.preview("again");
  EXPECT_EQ(reveals_, 1) << "a running preview is not restarted";
  model_.restart();
  EXPECT_FALSE(model_.isPreview());
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_EQ(notices_, std::vector<std::string>{"A preview: nothing was installed."});
  EXPECT_TRUE(answers_.empty());
}

TEST_F(UpdateModelTest, PreviewDownloadIsSimulatedOnTheTimer) {
  started();
  model_.preview("Line one");
  EXPECT_EQ(model_.phase(), Phase::available);
  EXPECT_EQ(model_.release()->notes, "Line one");
  model_.download();
  EXPECT_EQ(model_.phase(), Phase::downloading);
  loop_.advance(1.0);
  EXPECT_NEAR(model_.progress(), 0.4, 0.021);
  EXPECT_EQ(model_.phase(), Phase::downloading);
  loop_.advance(1.6);
  EXPECT_EQ(model_.phase(), Phase::ready);
  EXPECT_EQ(model_.progress(), 1);
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  model_.checkNow();
  EXPECT_FALSE(model_.isPreview()) << "a check ends the preview";
  EXPECT_EQ(log_.userChecks, 1);
}

TEST_F(UpdateModelTest, PreviewDuringAnOfferDoesNothing) {
  offered();
  model_.preview();
  EXPECT_FALSE(model_.isPreview());
  EXPECT_EQ(model_.release()->version, "1.4");
}

}  // namespace
}  // namespace tobrisk
