#include <gtest/gtest.h>

#include "FakeHttpClient.h"
#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "TestSigningKey.h"
#include "TestSupport.h"
#include "TestVersionFolder.h"
#include "settings/FeedUpdater.h"
#include "platform/UserInstall.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Phase = UpdateModel::Phase;

const std::string feedURL = "https://updates.example.com/appcast.xml";
const std::string archiveURL = "https://updates.example.com/Tobrisk-9.1.tar.gz";
const std::string notesURL = "https://updates.example.com/9.1.html";

std::string feed(std::string_view enclosure, std::string_view extra = "") {
  return std::string(R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:version>9.1</sparkle:version>)") +
         std::string(extra) + std::string(enclosure) + "</item></channel></rss>";
}

// Unpacks by writing one file, on the main loop like the real one; or fails when told.
class FakeUnpacker final : public ArchiveUnpacker {
 public:
  FakeUnpacker(MainLoop& loop, bool& fails, std::vector<std::string>& unpacked)
      : loop_(loop), fails_(fails), unpacked_(unpacked) {}
  void unpack(std::filesystem::path archive, std::filesystem::path into, Done done) override {
    unpacked_.push_back(test::readFile(archive));
    if (!fails_) test::writeVersionFolder(into, "new");
    loop_.post([done = std::move(done), ok = !fails_] { done(ok); });
  }

 private:
  MainLoop& loop_;
  bool& fails_;
  std::vector<std::string>& unpacked_;
};

// The real model driving the feed updater over a fake web client, with a key made for the test.
class FeedUpdaterTest : public ::testing::Test {
 protected:
  FeedUpdaterTest() : prefs_(dir_.path() / "settings.json") {
    prefs_.setUpdatePublicKey(signer_.publicKey());
    model_.isInstalledApp = [] { return true; };
    model_.makeUpdater = [this](UpdateDriver& driver) {
      auto http = std::make_unique<test::FakeHttpClient>(loop_);
      http_ = http.get();
      FeedUpdater::Config config{feedURL, signer_.publicKey(), folder(), "1.0.0"};
      config.installRoot = root();
      config.executable = executable_;
      std::unique_ptr<ArchiveUnpacker> unpacker =
          realTar_ ? std::unique_ptr<ArchiveUnpacker>(std::make_unique<TarUnpacker>(loop_))
                   : std::make_unique<FakeUnpacker>(loop_, unpackFails_, unpacked_);
      auto updater = std::make_unique<FeedUpdater>(loop_, std::move(http), std::move(unpacker),
                                                   driver, config);
      updater_ = updater.get();
      updater->onInstalled = [this] { ++relaunches_; };
      return updater;
    };
    model_.onNotice = [this](std::string notice) { notices_.push_back(std::move(notice)); };
  }

  fs::path folder() const { return dir_.path() / "updates"; }
  fs::path root() const { return dir_.path() / "lib" / "tobrisk"; }

  // The running copy is version 1.0.0 of a user install.
  void runInstalled() {
    test::writeVersionFolder(root() / "1.0.0", "old");
    ASSERT_TRUE(UserInstall(root()).point(root() / "1.0.0"));
    executable_ = root() / "1.0.0" / "bin" / "Tobrisk";
  }

  // A gzip tar of a complete version folder.
  std::string versionArchive() {
    test::writeVersionFolder(dir_.path() / "source", "new");
    test::ProgramRun tar;
    tar.argv = {"tar", "-c", "-z", "-f", (dir_.path() / "a.tar.gz").string(),
                "-C", (dir_.path() / "source").string(), "."};
    test::ProgramResult packed = test::runProgram(tar);
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
    return test::readFile(dir_.path() / "a.tar.gz");
  }

  // The status keeps the full sentence; the island's notice gets the short one.
  void expectNotReplaced(const std::string& says, const std::string& notice) {
    getReady(versionArchive());
    ASSERT_TRUE(updater_->unpackedFolder().has_value());
    EXPECT_EQ(updater_->unpackedFolder()->parent_path(), folder());
    model_.restart();
    EXPECT_EQ(notices_, std::vector<std::string>{notice});
    EXPECT_EQ(model_.status(), says);
    EXPECT_EQ(model_.phase(), Phase::ready) << "the offer stays";
    EXPECT_EQ(relaunches_, 0);
    EXPECT_FALSE(fs::exists(root()));
    model_.later();
    EXPECT_EQ(model_.phase(), Phase::idle);
  }

  // Check, download, unpack: the update is ready.
  void getReady(const std::string& archive) {
    realTar_ = true;
    model_.start();
    ASSERT_TRUE(model_.hasUpdater()) << model_.unavailable().value_or("");
    offer(archive, signer_.sign(archive));
    model_.checkNow();
    loop_.runPosted();
    ASSERT_EQ(model_.phase(), Phase::available);
    model_.download();
    ASSERT_TRUE(loop_.runUntil([&] { return model_.phase() == Phase::ready; }));
  }

  void offer(std::string_view archive, std::string signature) {
    http_->answers[feedURL] = {200, feed(R"(<enclosure url=")" + archiveURL + R"(" length=")" +
                                         std::to_string(archive.size()) +
                                         R"(" sparkle:edSignature=")" + signature + R"("/>)")};
    http_->answers[archiveURL] = {200, std::string(archive)};
  }

  std::vector<fs::path> files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder())) found.push_back(entry.path());
    return found;
  }

  test::ScopedTempDir dir_;
  test::TestSigningKey signer_;
  Preferences prefs_;
  test::ManualMainLoop loop_;
  test::FakeWorkspace workspace_;
  test::FakeHttpClient* http_ = nullptr;
  FeedUpdater* updater_ = nullptr;
  UpdateModel model_{prefs_, loop_, workspace_};
  std::vector<std::string> notices_;
  bool realTar_ = false;
  bool unpackFails_ = false;
  std::vector<std::string> unpacked_;
  fs::path executable_ = "/work/build/Sources/Tobrisk/Tobrisk";
  int relaunches_ = 0;
};

TEST_F(FeedUpdaterTest, SignedArchiveIsVerifiedUnpackedBesideTheVersionsAndInstalled) {
  runInstalled();
  const std::string archive = versionArchive();
  realTar_ = true;
  model_.start();
  ASSERT_TRUE(model_.hasUpdater()) << model_.unavailable().value_or("");
  EXPECT_EQ(test::fileMode(folder()) & 0777, 0700u);
  offer(archive, signer_.sign(archive));

  model_.checkNow();
  EXPECT_EQ(model_.phase(), Phase::checking);
  loop_.runPosted();
  EXPECT_EQ(model_.phase(), Phase::available);
  EXPECT_EQ(model_.release()->version, "9.1");
  EXPECT_EQ(model_.release()->size, archive.size());
  ASSERT_TRUE(updater_->lastCheckDate().has_value());

  model_.download();
  EXPECT_EQ(model_.phase(), Phase::downloading);
  loop_.runPosted();
  EXPECT_EQ(model_.phase(), Phase::extracting);
  ASSERT_TRUE(loop_.runUntil([&] { return model_.phase() != Phase::extracting; }));
  EXPECT_EQ(model_.phase(), Phase::ready);
  ASSERT_TRUE(updater_->unpackedFolder().has_value());
  const fs::path unpacked = *updater_->unpackedFolder();
  EXPECT_EQ(unpacked.parent_path(), root());
  EXPECT_EQ(test::readFile(unpacked / "bin/Tobrisk"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(test::fileMode(unpacked) & 0777, 0700u);
  ASSERT_TRUE(updater_->verifiedArchive().has_value());
  const fs::path verified = *updater_->verifiedArchive();
  EXPECT_EQ(verified.parent_path(), folder());
  EXPECT_EQ(test::readFile(verified), archive);
  EXPECT_EQ(test::fileMode(verified) & 0777, 0600u);
  EXPECT_EQ(UserInstall(root()).currentFolder(), root() / "1.0.0") << "nothing moves before restart";

  model_.restart();
  EXPECT_EQ(model_.phase(), Phase::installing);
  EXPECT_EQ(relaunches_, 1);
  EXPECT_EQ(UserInstall(root()).currentFolder(), root() / "9.1");
  EXPECT_EQ(test::readFile(root() / "9.1/bin/Tobrisk"), "#!/bin/sh\necho new\n");
  EXPECT_TRUE(fs::exists(root() / "1.0.0/bin/Tobrisk")) << "kept until the new one started";
  EXPECT_FALSE(fs::exists(verified));
  EXPECT_FALSE(fs::exists(unpacked));
}

// A copy that cannot be replaced still gets the offer; restart says how it is updated instead.
TEST_F(FeedUpdaterTest, BuildFolderCopySaysANewBuildUpdatesIt) {
  executable_ = "/work/build/Sources/Tobrisk/Tobrisk";
  expectNotReplaced(
      "This copy of Tobrisk runs from a build folder: a new build of the new version updates it.",
      "Rebuild to update this copy.");
}

TEST_F(FeedUpdaterTest, PackagedCopySaysThePackageManagerUpdatesIt) {
  executable_ = "/usr/bin/Tobrisk";
  expectNotReplaced(
      "This copy of Tobrisk came with a package: the package manager installs its updates.",
      "Update with your package manager.");
}

TEST_F(FeedUpdaterTest, FailedInstallLeavesCurrentAndTheRunningVersionAsTheyWere) {
  runInstalled();
  const std::string archive = versionArchive();
  realTar_ = true;
  model_.start();
  // A version text that cannot name a folder is found only at the install.
  http_->answers[feedURL] = {
      200, feed(R"(<enclosure url=")" + archiveURL + R"(" length=")" +
                    std::to_string(archive.size()) + R"(" sparkle:edSignature=")" +
                    signer_.sign(archive) + R"("/>)")};
  std::string& body = http_->answers[feedURL].body;
  const std::string plain = "<sparkle:version>9.1<";
  body.replace(body.find(plain), plain.size(), "<sparkle:version>9.1/x<");
  http_->answers[archiveURL] = {200, archive};
  model_.checkNow();
  loop_.runPosted();
  ASSERT_EQ(model_.phase(), Phase::available);
  model_.download();
  ASSERT_TRUE(loop_.runUntil([&] { return model_.phase() == Phase::ready; }));
  model_.restart();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_EQ(model_.status(), "Couldn't check for updates");
  EXPECT_EQ(notices_, std::vector<std::string>{"Couldn't check for updates"});
  EXPECT_EQ(relaunches_, 0);
  EXPECT_EQ(UserInstall(root()).currentFolder(), root() / "1.0.0");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.0.0", "current"}));
}

TEST_F(FeedUpdaterTest, ArchiveThatDoesNotVerifyIsRemovedAndNothingIsOffered) {
  test::TestSigningKey stranger;
  struct Case {
    std::string name, served, signature;
  };
  const std::string archive = "the real archive";
  for (const Case& c : {Case{"other signer", archive, stranger.sign(archive)},
                        Case{"changed bytes", "the real archivf", signer_.sign(archive)},
                        Case{"no signature", archive, ""}}) {
    model_.start();
    offer(archive, c.signature);
    http_->answers[archiveURL].body = c.served;
    model_.checkNow();
    loop_.runPosted();
    ASSERT_EQ(model_.phase(), Phase::available) << c.name;
    model_.download();
    loop_.runPosted();
    EXPECT_EQ(model_.phase(), Phase::idle) << c.name;
    EXPECT_EQ(model_.status(), "Couldn't check for updates") << c.name;
    EXPECT_FALSE(updater_->verifiedArchive().has_value()) << c.name;
    EXPECT_TRUE(unpacked_.empty()) << c.name << ": nothing unverified is unpacked";
    // Only the record of the last check is left.
    EXPECT_EQ(files(), std::vector<fs::path>{folder() / "last-check"}) << c.name;
  }
}

TEST_F(FeedUpdaterTest, ArchiveThatCannotBeUnpackedDropsTheOffer) {
  const std::string archive = "archive";
  unpackFails_ = true;
  model_.start();
  offer(archive, signer_.sign(archive));
  model_.checkNow();
  loop_.runPosted();
  model_.download();
  loop_.runPosted();
  EXPECT_EQ(unpacked_, std::vector<std::string>{archive});
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_FALSE(model_.release().has_value());
  EXPECT_EQ(files(), std::vector<fs::path>{folder() / "last-check"});
}

TEST_F(FeedUpdaterTest, ArchiveLongerThanTheFeedSaysIsRefused) {
  const std::string archive = "short";
  model_.start();
  offer(archive, signer_.sign(archive));
  http_->answers[archiveURL].body = "short and then much more";
  model_.checkNow();
  loop_.runPosted();
  model_.download();
  loop_.runPosted();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_FALSE(updater_->verifiedArchive().has_value());
}

TEST_F(FeedUpdaterTest, BackgroundCheckWithAutomaticDownloadOffersAVerifiedUpdate) {
  prefs_.setAutoDownloadUpdates(true);
  const std::string archive = "archive";
  model_.start();
  offer(archive, signer_.sign(archive));
  updater_->checkInBackground();
  loop_.runPosted();
  EXPECT_EQ(model_.phase(), Phase::ready);
  EXPECT_TRUE(updater_->verifiedArchive().has_value());
  EXPECT_TRUE(notices_.empty());
  model_.later();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_FALSE(updater_->verifiedArchive().has_value()) << "a dismissed download is removed";
}

TEST_F(FeedUpdaterTest, NotesAreFetchedWhenTheFeedLinksThem) {
  model_.start();
  http_->answers[feedURL] = {
      200, feed(R"(<enclosure url=")" + archiveURL + R"(" length="3" sparkle:edSignature="x"/>)",
                "<sparkle:releaseNotesLink>" + notesURL + "</sparkle:releaseNotesLink>")};
  http_->answers[notesURL] = {200, "<ul><li>Sharper icons</li></ul>"};
  model_.checkNow();
  loop_.runPosted();
  EXPECT_EQ(model_.release()->notes, "• Sharper icons");
}

TEST_F(FeedUpdaterTest, UnreadableOrCurrentFeedEndsTheCheck) {
  model_.start();
  model_.checkNow();
  loop_.runPosted();
  EXPECT_EQ(model_.phase(), Phase::idle);
  EXPECT_EQ(notices_, std::vector<std::string>{"Couldn't check for updates"});

  http_->answers[feedURL] = {200, R"(<rss><channel><item><enclosure url="https://x/y" length="1"
      xmlns:s="http://www.andymatuschak.org/xml-namespaces/sparkle" s:version="1.0"/></item>
      </channel></rss>)"};
  model_.checkNow();
  loop_.runPosted();
  EXPECT_EQ(model_.status(), "Version " + UpdateModel::currentVersion() + " is the latest.");
  EXPECT_EQ(http_->count(feedURL), 2);
}

TEST_F(FeedUpdaterTest, StartRefusesAFeedThatIsNotHttpsOrAKeyThatIsNotEd25519) {
  struct Case {
    std::string url, key;
  };
  for (const Case& c : {Case{"http://updates.example.com/appcast.xml", signer_.publicKey()},
                        Case{feedURL, "c2hvcnQ="}, Case{feedURL, "not base64!"}}) {
    test::ManualMainLoop loop;
    UpdateModel model(prefs_, loop, workspace_);
    UpdateDriver driver(model);
    FeedUpdater updater(loop, std::make_unique<test::FakeHttpClient>(loop),
                        std::make_unique<TarUnpacker>(loop), driver,
                        {c.url, c.key, folder(), "1.0.0"});
    EXPECT_TRUE(updater.start().has_value()) << c.url << " " << c.key;
  }
}

TEST_F(FeedUpdaterTest, LastCheckSurvivesARestartAndOldDownloadsAreCleared) {
  fs::create_directories(folder());
  test::writeFile(folder() / "update-0011223344556677.download", "left over");
  test::writeFile(folder() / "update-0011223344556677.unpacked/Tobrisk", "left over");
  test::writeFile(folder() / "keep.txt", "not ours");
  test::writeFile(folder() / "last-check", "1699990000\n");
  model_.start();
  EXPECT_EQ(updater_->lastCheckDate(), 1699990000.0);
  EXPECT_FALSE(fs::exists(folder() / "update-0011223344556677.download"));
  EXPECT_FALSE(fs::exists(folder() / "update-0011223344556677.unpacked"));
  EXPECT_TRUE(fs::exists(folder() / "keep.txt"));
  EXPECT_EQ(http_->sent.size(), 1u) << "a check older than an hour runs at launch";
}

}  // namespace
}  // namespace tobrisk
