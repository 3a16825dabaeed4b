#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "ManualMainLoop.h"
#include "TestSupport.h"
#include "platform/HttpClient.h"

namespace tobrisk {
namespace {

// A loopback port that takes connections into its backlog and never says a word.
class SilentServer {
 public:
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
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
  ~SilentServer() { ::close(fd_); }
  std::string url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/v1";
  }
  bool hasConnection() const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 200) == 1;
  }

 private:
  int fd_;
  int port_ = 0;
};

UsageRequest get(std::string url) {
  return {"GET", std::move(url), {{"Authorization", "Bearer t"}, {"Accept", "application/json"}}};
}

TEST(HttpClient, OnlyHttpsRequestsWithCleanHeadersAreSendable) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    UsageRequest request;
    bool sendable;
  };
  const Case cases[] = {
      {"https", get("https://api.example.com/v1?x=1"), true},
      {"scheme in capitals", get("HTTPS://api.example.com/"), true},
      {"plain http", get("http://api.example.com/"), false},
      {"other scheme", get("file:///etc/passwd"), false},
      {"scheme alone", get("https://"), false},
      {"line break in the address", get("https://a.example/\r\nX: y"), false},
      {"not a GET", {"POST", "https://a.example/", {}}, false},
      {"token with a line break",
       {"GET", "https://a.example/", Headers{{"Authorization", "Bearer t\r\nHost: evil"}}},
       false},
      {"token with NUL",
       {"GET", "https://a.example/", Headers{{"Authorization", std::string("Bearer t\0x", 10)}}},
       false},
      {"header name with a colon", {"GET", "https://a.example/", Headers{{"A: b", "c"}}}, false},
      {"empty header name", {"GET", "https://a.example/", Headers{{"", "c"}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSendable(c.request), c.sendable);
  }
}

TEST(HttpClient, PlainHttpIsRefusedWithoutConnecting) {
  SilentServer server;
  test::ManualMainLoop loop;
  CurlHttpClient client(loop);
  std::optional<std::optional<HttpResponse>> result;
  client.send(get(server.url("http")), 5, [&](std::optional<HttpResponse> r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_FALSE(server.hasConnection());
}

TEST(HttpClient, SilentServerRunsIntoTheTimeOut) {
  SilentServer server;
  test::ManualMainLoop loop;
  CurlHttpClient client(loop);
  std::optional<std::optional<HttpResponse>> result;
  client.send(get(server.url("https")), 1, [&](std::optional<HttpResponse> r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 30));
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_TRUE(server.hasConnection());
}

TEST(HttpClient, DestroyingTheClientStopsRequestsInFlight) {
  SilentServer server;
  test::ManualMainLoop loop;
  bool ran = false;
  const auto began = std::chrono::steady_clock::now();
  {
    CurlHttpClient client(loop);
    client.send(get(server.url("https")), 600, [&](std::optional<HttpResponse>) { ran = true; });
    ASSERT_TRUE(server.hasConnection());
  }
  // Well short of the request's own time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  loop.runPosted();
  EXPECT_FALSE(ran);
}

TEST(HttpClient, DownloadMakesOnlyANewFileAndRemovesItOnFailure) {
  SilentServer server;
  test::ScopedTempDir dir;
  const std::filesystem::path target = dir.path() / "target";
  test::writeFile(target, "keep");
  std::filesystem::create_symlink(target, dir.path() / "link");
  test::ManualMainLoop loop;
  CurlHttpClient client(loop);
  struct Case {
    std::string url;
    std::filesystem::path file;
    bool connects;
  };
  for (const Case& c : {Case{server.url("http"), dir.path() / "plain", false},
                        Case{server.url("https"), target, false},
                        Case{server.url("https"), dir.path() / "link", false},
                        Case{server.url("https"), dir.path() / "new", true}}) {
    std::optional<std::optional<HttpDownload>> result;
    client.download(get(c.url), c.file, 1024, 1,
                    [&](std::optional<HttpDownload> r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 30)) << c.file;
    EXPECT_EQ(*result, std::nullopt) << c.file;
    EXPECT_EQ(server.hasConnection(), c.connects) << c.file;
  }
  EXPECT_EQ(test::readFile(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plain"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
}

}  // namespace
}  // namespace tobrisk
