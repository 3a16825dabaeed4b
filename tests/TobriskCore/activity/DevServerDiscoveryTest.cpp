#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "activity/DevServerDiscovery.h"
#include "TestSupport.h"

namespace tobrisk {

void PrintTo(const ListeningSocket& s, std::ostream* os) {
  *os << "{" << s.pid << ", " << s.command << ", " << s.port << "}";
}

namespace {

TEST(DevServerDiscovery, ParsesRealLsofFieldOutputOneSocketPerPort) {
  const std::vector<ListeningSocket> expected = {{17606, "python3", 45173},
                                                 {17606, "python3", 45174},
                                                 {17648, "python3", 45175},
                                                 {17648, "python3", 45176}};
  EXPECT_EQ(DevServerDiscovery::parse(
                test::readFile(std::string(TOBRISK_TEST_DATA) + "/parsers/lsof-listeners.txt")),
            expected);
}

TEST(DevServerDiscovery, ParseSkipsWhatItCannotRead) {
  struct Case {
    std::string name, output;
    std::vector<ListeningSocket> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"name before any process", "n*:3000\np1\ncnode\nn*:3001\n", {{1, "node", 3001}}},
      {"service name instead of a port", "p1\ncnode\nn*:http\nn*:\nn127.0.0.1\n", {}},
      {"bad process id until the next good one",
       "p1\ncnode\nn*:3000\npabc\nn*:3001\np\nn*:3002\np99999999999\nn*:3003\np2\nn*:3004\n",
       {{1, "node", 3000}, {2, "", 3004}}},
      {"command resets with each process", "p1\ncnode\np2\nn*:5173\n", {{2, "", 5173}}},
      {"same port from a second process",
       "p1\ncvite\nn*:5173\np2\ncnode\nn[::1]:5173\n",
       {{1, "vite", 5173}}},
      {"other fields and blank lines",
       "p7\nf12\n\ncruby\nTST=LISTEN\nn[fe80::1%lo0]:4000\n",
       {{7, "ruby", 4000}}},
      {"signed ports are not numbers", "p1\nn*:+80\nn*:-80\n", {}},
      {"truncated line", "p1\ncno", {}},
      {"invalid UTF-8 command", "p1\nc\xff\xfe\nn*:8080", {{1, "\xef\xbf\xbd\xef\xbf\xbd", 8080}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DevServerDiscovery::parse(c.output), c.expected);
  }
}

TEST(DevServerDiscovery, DevServersAreProjectProcessesOnHighPorts) {
  test::ScopedTempDir tmp;
  const std::string home = (tmp.path() / "home").string();
  test::writeFile(home + "/code/web/package.json", "{}");
  std::filesystem::create_directories(home + "/code/web/src");
  std::filesystem::create_directories(home + "/notes");
  test::writeFile(home + "/Library/Caches/app/package.json", "{}");
  const std::string web = home + "/code/web/src";

  struct Case {
    std::string name;
    ListeningSocket socket;
    std::optional<std::string> cwd;
    bool devServer;
  };
  const Case cases[] = {
      {"node in a project", {1, "node", 5173}, web, true},
      {"port 1024 is high enough", {1, "node", 1024}, web, true},
      {"privileged port", {1, "node", 80}, web, false},
      {"unknown working directory", {1, "node", 5173}, std::nullopt, false},
      {"empty command", {1, "", 5173}, web, false},
      {"docker in any case", {1, "com.DOCKER.backend", 5173}, web, false},
      {"the app itself", {1, "tobrisk", 5173}, web, false},
      {"short fragment inside a name", {1, "searchd", 5173}, web, false},
      {"ssh inside a name", {1, "autossh", 5173}, web, false},
      {"lsof's shortened ControlCenter", {1, "ControlCe", 7000}, web, false},
      {"home folder itself", {1, "node", 5173}, home, false},
      {"folder without a project", {1, "node", 5173}, home + "/notes", false},
      {"under Library", {1, "node", 5173}, home + "/Library/Caches/app", false},
      {"outside home", {1, "node", 5173}, tmp.path().string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DevServerDiscovery::isDevServer(c.socket, c.cwd, home), c.devServer);
    // HOME may be set with a trailing slash; it names the same folder.
    EXPECT_EQ(DevServerDiscovery::isDevServer(c.socket, c.cwd, home + "/"), c.devServer);
  }
}

// A listening socket of this process on a free loopback port; closed on destruction.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (fd_ == -1 || ::bind(fd_, generic, length) == -1 || ::listen(fd_, 1) == -1 ||
        ::getsockname(fd_, generic, &length) == -1)
      ADD_FAILURE() << "cannot listen";
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ != -1) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(DevServerDiscovery, FindsThisProcessThroughTheInstalledLsof) {
  Listener listener;
  test::ProgramRun run;
  run.argv = DevServerDiscovery::lsofArguments(::getuid());
  const test::ProgramResult result = test::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  bool found = false;
  for (const ListeningSocket& socket : DevServerDiscovery::parse(result.out)) {
    if (socket.port != listener.port()) continue;
    found = true;
    EXPECT_EQ(socket.pid, ::getpid());
    EXPECT_FALSE(socket.command.empty());
  }
  EXPECT_TRUE(found) << result.out;
}

}  // namespace
}  // namespace tobrisk
