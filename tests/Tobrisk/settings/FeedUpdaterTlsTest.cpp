// The update road over the real web client and a real TLS server on the loopback: the client
// trusts the test's authority only because the test hands it over.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "FakeWorkspace.h"
#include "ManualMainLoop.h"
#include "TestSigningKey.h"
#include "TestSupport.h"
#include "TestVersionFolder.h"
#include "TlsTestServer.h"
#include "platform/UserInstall.h"
#include "settings/FeedUpdater.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Phase = UpdateModel::Phase;

std::string feedFor(const std::string& archiveURL, std::uint64_t length,
                    const std::string& signature) {
  return R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item>
<sparkle:version>9.1</sparkle:version><description>Faster</description><enclosure url=")" +
         archiveURL + R"(" length=")" + std::to_string(length) + R"(" sparkle:edSignature=")" +
         signature + R"("/></item></channel></rss>)";
}

// A loopback port that takes connections and never says a word.
class SilentPort {
 public:
  SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (fd_ == -1 || ::bind(fd_, raw, length) == -1 || ::listen(fd_, 8) == -1 ||
        ::getsockname(fd_, raw, &length) == -1)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { ::close(fd_); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/a.tar.gz"; }

 private:
  int fd_;
  int port_ = 0;
};

class FeedUpdaterTlsTest : public ::testing::Test {
 protected:
  FeedUpdaterTlsTest() : prefs_(dir_.path() / "settings.json") {
    prefs_.setUpdatePublicKey(signer_.publicKey());
    model_.isInstalledApp = [] { return true; };
    model_.makeUpdater = [this](UpdateDriver& driver) {
      FeedUpdater::Config config{feedURL_, signer_.publicKey(), dir_.path() / "updates", "1.0.0"};
      config.installRoot = dir_.path() / "lib/tobrisk";
      config.executable = dir_.path() / "lib/tobrisk/1.0.0/bin/Tobrisk";
      config.feedTimeout = 5;
      config.downloadTimeout = 2;
      auto updater = std::make_unique<FeedUpdater>(
          loop_, std::make_unique<CurlHttpClient>(loop_, CurlHttpClient::Options{server_.authority()}),
          std::make_unique<TarUnpacker>(loop_), driver, config);
      updater_ = updater.get();
      return updater;
    };
    model_.onNotice = [this](std::string notice) { notices_.push_back(std::move(notice)); };
    progressWatch_ = model_.observe([this] {
      if (model_.phase() == Phase::downloading) progress_.push_back(model_.progress());
    });
    test::writeVersionFolder(dir_.path() / "lib/tobrisk/1.0.0", "old");
    EXPECT_TRUE(UserInstall(dir_.path() / "lib/tobrisk").point(dir_.path() / "lib/tobrisk/1.0.0"));
  }

  // A complete version with 400 kB that do not compress, so the download takes many pieces.
  std::string archive() {
    const fs::path source = dir_.path() / "source";
    test::writeVersionFolder(source, "new");
    std::string noise(400'000, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(noise.data()), static_cast<int>(noise.size()));
    test::writeFile(source / "share/tobrisk/noise", noise);
    test::ProgramRun tar;
    tar.argv = {"tar", "-c", "-z", "-f", (dir_.path() / "a.tar.gz").string(),
                "-C", source.string(), "."};
    EXPECT_EQ(test::runProgram(tar).exitCode, 0);
    return test::readFile(dir_.path() / "a.tar.gz");
  }

  // Checks at the user's request and, when offered, downloads; returns the phase it ends in.
  Phase checkAndDownload() {
    model_.start();
    EXPECT_TRUE(model_.hasUpdater()) << model_.unavailable().value_or("");
    model_.checkNow();
    EXPECT_TRUE(loop_.runUntil([&] { return model_.phase() != Phase::checking; }, 30));
    if (model_.phase() != Phase::available) return model_.phase();
    model_.download();
    EXPECT_TRUE(loop_.runUntil(
        [&] { return model_.phase() == Phase::ready || model_.phase() == Phase::idle; }, 30));
    return model_.phase();
  }

  test::ScopedTempDir dir_;
  test::TlsTestServer server_;
  test::TestSigningKey signer_;
  Preferences prefs_;
  test::ManualMainLoop loop_;
  test::FakeWorkspace workspace_;
  UpdateModel model_{prefs_, loop_, workspace_};
  FeedUpdater* updater_ = nullptr;
  std::string feedURL_ = server_.url("appcast.xml");
  std::vector<std::string> notices_;
  std::vector<double> progress_;
  Cancellable progressWatch_;
};

TEST_F(FeedUpdaterTlsTest, ClientTrustsOnlyTheAuthorityItIsGiven) {
  server_.serve("hello", "hi");
  test::ManualMainLoop loop;
  for (bool given : {true, false}) {
    CurlHttpClient client(loop, {given ? std::optional(server_.authority()) : std::nullopt});
    std::optional<std::optional<HttpResponse>> result;
    client.send({"GET", server_.url("hello"), {}}, 10,
                [&](std::optional<HttpResponse> r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 30));
    if (given) {
      EXPECT_EQ(*result, (HttpResponse{200, "hi"}));
    } else {
      EXPECT_EQ(*result, std::nullopt) << "the system's store does not know the test authority";
    }
  }
}

// A server that stops sending in the middle of the body: the download fails once bytes stopped
// coming for the stall window (libcurl measures the speed over a few seconds), long before its own
// time-out, and leaves no file.
TEST_F(FeedUpdaterTlsTest, DownloadThatStallsInTheBodyFailsWithinTheStallWindow) {
  const std::string url = server_.startStalling(1'000'000, 100'000);
  test::ManualMainLoop loop;
  CurlHttpClient client(loop, {server_.authority(), 1});
  const fs::path file = dir_.path() / "stalled";
  std::optional<std::optional<HttpDownload>> result;
  std::uint64_t written = 0;
  const auto began = std::chrono::steady_clock::now();
  client.download({"GET", url, {}}, file, 2'000'000, 300,
                  [&](std::optional<HttpDownload> r) { result = r; },
                  [&](std::uint64_t bytes) { written = bytes; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 60));
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_GT(written, 0u) << "bytes came before the stall";
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FeedUpdaterTlsTest, FeedFoundArchiveDownloadedWithProgressSignatureCheckedAndReady) {
  const std::string bytes = archive();
  server_.serve("a.tar.gz", bytes);
  server_.serve("appcast.xml", feedFor(server_.url("a.tar.gz"), bytes.size(), signer_.sign(bytes)));
  EXPECT_EQ(checkAndDownload(), Phase::ready) << model_.status().value_or("");
  EXPECT_EQ(model_.release()->version, "9.1");
  EXPECT_EQ(model_.release()->notes, "Faster");
  ASSERT_TRUE(updater_->verifiedArchive().has_value());
  EXPECT_EQ(test::readFile(*updater_->verifiedArchive()), bytes);
  // The bar moved while bytes arrived, not only at the end.
  const bool between =
      std::any_of(progress_.begin(), progress_.end(), [](double p) { return p > 0 && p < 1; });
  EXPECT_TRUE(between) << progress_.size() << " progress values";
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  ASSERT_TRUE(updater_->unpackedFolder().has_value());
  EXPECT_EQ(test::readFile(*updater_->unpackedFolder() / "bin/Tobrisk"), "#!/bin/sh\necho new\n");
}

TEST_F(FeedUpdaterTlsTest, EachRefusalEndsWithTheSentenceAndNothingOffered) {
  const std::string bytes = archive();
  test::TestSigningKey stranger;
  SilentPort silent;
  std::string archiveURL = server_.url("a.tar.gz");
  std::string plain = archiveURL;
  plain.replace(0, 5, "http");
  struct Case {
    const char* name;
    std::string url;
    std::uint64_t length;
    std::string signature;
    bool redirectFeed = false;
  };
  const Case cases[] = {
      {"wrong signature", archiveURL, bytes.size(), stranger.sign(bytes)},
      {"wrong length", archiveURL, bytes.size() + 1, signer_.sign(bytes)},
      {"archive redirected", server_.url("moved.tar.gz"), bytes.size(), signer_.sign(bytes)},
      {"feed redirected", archiveURL, bytes.size(), signer_.sign(bytes), true},
      {"plain http", plain, bytes.size(), signer_.sign(bytes)},
      {"stalling server", silent.url(), bytes.size(), signer_.sign(bytes)},
  };
  server_.serve("a.tar.gz", bytes);
  server_.serve("moved.tar.gz", "", "302 Found", "Location: " + archiveURL + "\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve("real.xml", feedFor(c.url, c.length, c.signature));
    if (c.redirectFeed) {
      server_.serve("appcast.xml", "", "301 Moved Permanently",
                    "Location: " + server_.url("real.xml") + "\r\n");
    } else {
      server_.serve("appcast.xml", feedFor(c.url, c.length, c.signature));
    }
    EXPECT_EQ(checkAndDownload(), Phase::idle);
    EXPECT_EQ(model_.status(), "Couldn't check for updates");
    EXPECT_FALSE(model_.release().has_value());
    EXPECT_FALSE(updater_->verifiedArchive().has_value());
    EXPECT_EQ(UserInstall(dir_.path() / "lib/tobrisk").currentFolder(),
              dir_.path() / "lib/tobrisk/1.0.0");
  }
}

}  // namespace
}  // namespace tobrisk
