#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "FakeServiceProbeSystem.h"
#include "TestSupport.h"
#include "monitors/ServiceProbes.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;
using Listener = ServiceProbes::Listener;
using Discovered = ServiceProbes::Discovered;
using test::ScopedEnv;
using test::ScopedTempDir;

ServiceProbes::Options optionsFor(const std::string& home) {
  ServiceProbes::Options options;
  options.home = home;
  options.uid = 501;
  options.runtimeDirectory = "/run/user/501";
  return options;
}

std::vector<std::string> portQuery(std::int64_t port, const std::string& fields) {
  return {"-nP", "-iTCP:" + std::to_string(port), "-sTCP:LISTEN", fields};
}

std::vector<std::string> folderQuery(const std::string& pids, const std::string& fields) {
  return {"-nP", "-a", "-p", pids, "-d", "cwd", fields};
}

TEST(ServiceProbes, ListenersReadsProcessIdsInOrderAndSkipsOtherLines) {
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  system.lsofOutputs[portQuery(3000, "-t")] =
      "4242\r\n\nx9\n17\xE2\x80\xA8"
      "4294967296\n-\n12";
  EXPECT_EQ(probes.listeners(3000), (std::vector<std::int32_t>{4242, 17, 12}));
  EXPECT_EQ(system.lsofCalls(),
            (std::vector<FakeServiceProbeSystem::LsofCall>{{portQuery(3000, "-t"), 8}}));

  EXPECT_TRUE(probes.listeners(3001).empty());  // nobody listens: lsof prints nothing
  system.lsofMissing = true;
  EXPECT_TRUE(probes.listeners(3000).empty());
}

TEST(ServiceProbes, LookupDescribesANewProcessWithItsFolderAndWebAnswer) {
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  system.lsofOutputs[portQuery(3000, "-Fpc")] = "p4242\nf12\ncnode\n";
  system.lsofOutputs[folderQuery("4242", "-Fn")] = "p4242\nfcwd\nn/home/u/app\n";
  system.webPorts = {3000};

  EXPECT_EQ(probes.lookup(3000, std::nullopt), (Listener{4242, "node", "/home/u/app", true}));
  EXPECT_EQ(system.lsofCalls(),
            (std::vector<FakeServiceProbeSystem::LsofCall>{{portQuery(3000, "-Fpc"), 8},
                                                           {folderQuery("4242", "-Fn"), 8}}));
  EXPECT_EQ(system.httpAsked(), (std::vector<std::int64_t>{3000}));
  EXPECT_EQ(system.httpTimeout(), 1.5);

  // Another process on the port is new: its folder is asked again.
  const Listener other{7, "ruby", "/home/u/old", true};
  system.forget();
  system.webPorts.clear();
  EXPECT_EQ(probes.lookup(3000, other), (Listener{4242, "node", "/home/u/app", false}));
  EXPECT_EQ(system.lsofCalls().size(), 2u);
}

TEST(ServiceProbes, LookupKeepsThePreviousListenerWhenLsofNamesNoProcess) {
  const std::optional<Listener> previous = Listener{9, "node", "/home/u/app", true};
  struct Case {
    const char* name;
    bool missing;
    std::string output;
  };
  const Case cases[] = {
      {"lsof missing", true, ""},
      {"nobody listens", false, ""},
      {"no usable process line", false, "cnode\np\npabc\nn*:3000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceProbeSystem system;
    ServiceProbes probes(system, optionsFor("/home/u"));
    system.lsofMissing = c.missing;
    system.lsofOutputs[portQuery(3000, "-Fpc")] = c.output;
    EXPECT_EQ(probes.lookup(3000, previous), previous);
    EXPECT_EQ(probes.lookup(3000, std::nullopt), std::nullopt);
    EXPECT_EQ(system.lsofCalls().size(), 2u);  // no folder query
    EXPECT_TRUE(system.httpAsked().empty());
  }
}

TEST(ServiceProbes, LookupTakesTheFirstProcessAndTheFirstCommandAfterIt) {
  struct Case {
    std::string output;
    std::int32_t pid;
    std::string command;
  };
  const Case cases[] = {
      {"cstray\npxyz\np10\np11\ncfirst\ncsecond\n", 10, "first"},
      {"p10\r\ncnode\xE2\x80\xA8p11\n", 10, "node"},  // any newline ends a line
      {"p10\nf3\n", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    FakeServiceProbeSystem system;
    ServiceProbes probes(system, optionsFor("/home/u"));
    system.lsofOutputs[portQuery(3000, "-Fpc")] = c.output;
    const std::optional<Listener> listener = probes.lookup(3000, std::nullopt);
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->pid, c.pid);
    EXPECT_EQ(listener->command, c.command);
    EXPECT_EQ(system.lsofCalls().at(1).arguments, folderQuery(std::to_string(c.pid), "-Fn"));
  }
}

TEST(ServiceProbes, LookupLeavesOutRootHomeAndUnreadableFolders) {
  struct Case {
    std::string folderOutput;
    std::optional<std::string> directory;
  };
  const Case cases[] = {
      {"p1\nfcwd\nn/home/u/a\nn/home/u/b\n", "/home/u/a"},
      {"p1\nn/\n", std::nullopt},
      {"p1\nn/home/u\n", std::nullopt},
      {"p1\nn/proc/1/cwd (readlink: Permission denied)\n", std::nullopt},
      {"p1\nfcwd\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderOutput);
    FakeServiceProbeSystem system;
    // A home given with a trailing slash is the same folder.
    ServiceProbes probes(system, optionsFor("/home/u/"));
    system.lsofOutputs[portQuery(3000, "-Fpc")] = "p1\ncnode\n";
    system.lsofOutputs[folderQuery("1", "-Fn")] = c.folderOutput;
    EXPECT_EQ(probes.lookup(3000, std::nullopt), (Listener{1, "node", c.directory, false}));
  }
}

TEST(ServiceProbes, LookupOfTheSameProcessSkipsTheFolderAndAKnownWebAnswer) {
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  system.lsofOutputs[portQuery(3000, "-Fpc")] = "p4242\ncnode\n";
  system.webPorts = {3000};

  EXPECT_EQ(probes.lookup(3000, Listener{4242, "old", "/home/u/app", true}),
            (Listener{4242, "node", "/home/u/app", true}));
  EXPECT_EQ(system.lsofCalls().size(), 1u);
  EXPECT_TRUE(system.httpAsked().empty());

  // Not yet seen answering HTTP: asked again, still without the folder query.
  system.forget();
  EXPECT_EQ(probes.lookup(3000, Listener{4242, "node", std::nullopt, false}),
            (Listener{4242, "node", std::nullopt, true}));
  EXPECT_EQ(system.lsofCalls().size(), 1u);
  EXPECT_EQ(system.httpAsked(), (std::vector<std::int64_t>{3000}));
}

// A home with project folders for discovery's classifier, which looks at the disk.
class DiscoveryHome {
 public:
  DiscoveryHome() : home_(fs::canonical(dir_.path()).string()) {
    test::writeFile(dir_.path() / "app" / "package.json", "{}");
    fs::create_directories(dir_.path() / "api" / ".git");
    fs::create_directories(dir_.path() / "plain");
    test::writeFile(dir_.path() / "Library" / "tool" / "package.json", "{}");
  }
  const std::string& path() const { return home_; }

 private:
  ScopedTempDir dir_;
  std::string home_;
};

std::vector<std::string> discoveryQuery(uid_t uid) {
  return {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-u", std::to_string(uid), "-Fpcn"};
}

TEST(ServiceProbes, DiscoverKeepsProjectServersSortedAndCarriesKnownOnes) {
  DiscoveryHome home;
  const std::string& h = home.path();
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor(h));
  system.lsofOutputs[discoveryQuery(501)] =
      "p300\ncvite\nf20\nn127.0.0.1:5173\nn[::1]:5173\n"
      "p200\ncnode\nn*:3000\nn*:1023\n"
      "p100\ncpython3\nn127.0.0.1:8000\nn*:1024\n"
      "p400\ncplain\nn*:9000\n"
      "p500\ncGoogle Chrome\nn*:9222\n"
      "p600\ncnode\nn*:4000\n"
      "p700\ncnode\nn*:4100\n";
  system.lsofOutputs[folderQuery("100,200,300,400,500,700", "-Fpn")] =
      "p100\nfcwd\nn" + h + "/api\np200\nn" + h + "/app\np300\nn" + h + "/app\np400\nn" + h +
      "/plain\np500\nn" + h + "/app\np700\nn" + h + "/Library/tool\n";
  system.webPorts = {5173, 8000, 1024};
  const std::vector<Discovered> known = {
      {3000, 200, "node", h + "/app", true, 50, true},
      {5173, 299, "vite", h + "/app", true, 40, true},  // restarted under a new process id
      {8000, 100, "python3", h + "/api", false, 60, false},
  };

  const std::vector<Discovered> expected = {
      {1024, 100, "python3", h + "/api", true, 1000, false},
      {3000, 200, "node", h + "/app", true, 50, true},
      {5173, 300, "vite", h + "/app", true, 1000, false},
      {8000, 100, "python3", h + "/api", true, 60, false},
  };
  EXPECT_EQ(probes.discover({4000}, known, 1000), expected);
  // One run for the sockets, one for every folder; known web servers are not asked again.
  EXPECT_EQ(system.lsofCalls().size(), 2u);
  EXPECT_EQ(system.httpAsked(), (std::vector<std::int64_t>{5173, 8000, 1024}));
}

TEST(ServiceProbes, DiscoverWithoutLsofOrFoldersFindsNothingNew) {
  DiscoveryHome home;
  const std::vector<Discovered> known = {{3000, 200, "node", home.path() + "/app", true, 50, true}};
  {
    FakeServiceProbeSystem system;
    system.lsofMissing = true;
    EXPECT_EQ(ServiceProbes(system, optionsFor(home.path())).discover({}, known, 1000), known);
  }
  {
    // Only privileged or excluded ports: the folder query is not run.
    FakeServiceProbeSystem system;
    system.lsofOutputs[discoveryQuery(501)] = "p200\ncnode\nn*:80\nn*:1023\nn*:3000\n";
    EXPECT_TRUE(
        ServiceProbes(system, optionsFor(home.path())).discover({3000}, known, 1000).empty());
    EXPECT_EQ(system.lsofCalls().size(), 1u);
  }
  {
    // Folders unknown: no socket passes as a dev server.
    FakeServiceProbeSystem system;
    system.lsofOutputs[discoveryQuery(501)] = "p200\ncnode\nn*:3000\n";
    EXPECT_TRUE(ServiceProbes(system, optionsFor(home.path())).discover({}, known, 1000).empty());
    EXPECT_EQ(system.lsofCalls().size(), 2u);
    EXPECT_TRUE(system.httpAsked().empty());
  }
}

TEST(ServiceProbes, DockerMayBeRunningWhenAnyEngineSocketExists) {
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  const std::vector<std::string> sockets = {
      "/var/run/docker.sock",
      "/home/u/.docker/run/docker.sock",
      "/home/u/.orbstack/run/docker.sock",
      "/home/u/.colima/default/docker.sock",
      "/home/u/.rd/docker.sock",
      "/home/u/.docker/desktop/docker.sock",
      "/run/user/501/docker.sock",
      "/run/user/501/podman/podman.sock",
      "/run/podman/podman.sock",
  };
  EXPECT_EQ(probes.dockerSockets(), sockets);
  EXPECT_FALSE(probes.dockerMayBeRunning());
  for (const std::string& path : sockets) {
    SCOPED_TRACE(path);
    system.files = {path};
    EXPECT_TRUE(probes.dockerMayBeRunning());
  }
}

TEST(ServiceProbes, StandardOptionsFollowHomeAndTheRuntimeFolder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/77");
    const ServiceProbes::Options options = ServiceProbes::Options::standard();
    EXPECT_EQ(options.home, "/home/someone");
    EXPECT_EQ(options.uid, ::getuid());
    EXPECT_EQ(options.runtimeDirectory, "/run/user/77");
  }
  for (const std::optional<std::string>& value :
       {std::optional<std::string>("relative"), std::optional<std::string>()}) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(ServiceProbes::Options::standard().runtimeDirectory,
              "/run/user/" + std::to_string(::getuid()));
  }
}

TEST(ServiceProbes, IsListeningNeverAsksForAPortOutOfRange) {
  FakeServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  system.openPorts = {0, 65535};
  EXPECT_FALSE(probes.isListening(-1));
  EXPECT_FALSE(probes.isListening(65536));
  EXPECT_TRUE(probes.isListening(65535));
  EXPECT_TRUE(probes.isListening(0));
  EXPECT_EQ(system.connectAsked(), (std::vector<std::int64_t>{65535, 0}));
  EXPECT_EQ(system.connectTimeout(), 0.3);
}

// A real server process: listens on a loopback port in its own folder, under its own command name,
// and answers every connection in one way. Killed on destruction.
class ServerProcess {
 public:
  enum class Answer { ok, notFound, notAllowed, silent, notHTTP };
  struct Setup {
    std::optional<std::string> directory = std::nullopt;
    std::string name = "devserver";
    bool ipv6Only = false;
    Answer answer = Answer::ok;
    std::uint16_t port = 0;  // 0: any free port
    bool reusePort = false;
  };

  explicit ServerProcess(const Setup& setup) {
    const char* reply = "";
    switch (setup.answer) {
      case Answer::ok:
        reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        break;
      case Answer::notFound:
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        break;
      case Answer::notAllowed:
        reply = "HTTP/1.0 405 Method Not Allowed\r\n\r\n";
        break;
      case Answer::silent:
        break;
      case Answer::notHTTP:
        reply = "SSH-2.0-OpenSSH_9.2\r\n";
        break;
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) == -1) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      serve(setup, reply, ready[1]);  // never returns
    }
    ::close(ready[1]);
    if (pid_ == -1) throw std::runtime_error("fork failed");
    pollfd p{ready[0], POLLIN, 0};
    std::uint16_t port = 0;
    if (::poll(&p, 1, 10'000) == 1 && ::read(ready[0], &port, sizeof port) == sizeof port)
      port_ = port;
    ::close(ready[0]);
    if (port_ == 0) ADD_FAILURE() << "the server did not start";
  }
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

 private:
  // The child: system calls only, since the parent has other threads.
  [[noreturn]] static void serve(const Setup& setup, const char* reply, int ready) {
    ::prctl(PR_SET_NAME, setup.name.c_str());
    if (setup.directory && ::chdir(setup.directory->c_str()) == -1) ::_exit(1);
    const int family = setup.ipv6Only ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, SOCK_STREAM, 0);
    const int on = 1;
    if (setup.reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    sockaddr* address = nullptr;
    socklen_t length = 0;
    if (setup.ipv6Only) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(setup.port);
      v6.sin6_addr = in6addr_loopback;
      address = reinterpret_cast<sockaddr*>(&v6);
      length = sizeof v6;
    } else {
      v4.sin_family = AF_INET;
      v4.sin_port = htons(setup.port);
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address = reinterpret_cast<sockaddr*>(&v4);
      length = sizeof v4;
    }
    if (fd == -1 || ::bind(fd, address, length) == -1 || ::listen(fd, 16) == -1 ||
        ::getsockname(fd, address, &length) == -1)
      ::_exit(1);
    const std::uint16_t port = ntohs(setup.ipv6Only ? v6.sin6_port : v4.sin_port);
    if (::write(ready, &port, sizeof port) != sizeof port) ::_exit(1);
    ::close(ready);
    const std::size_t replyLength = std::strlen(reply);
    for (;;) {
      const int connection = ::accept(fd, nullptr, nullptr);
      if (connection == -1) continue;
      if (replyLength == 0) continue;  // silent: keep the connection open, answer nothing
      char request[1024];
      if (::read(connection, request, sizeof request) > 0 &&
          ::write(connection, reply, replyLength) < 0) {
      }
      ::close(connection);
    }
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (taken and released at once).
std::uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (fd == -1 || ::bind(fd, generic, length) == -1 || ::getsockname(fd, generic, &length) == -1)
    ADD_FAILURE() << "cannot take a port";
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(ServiceProbes, IsListeningOnRealLoopbackSockets) {
  LocalServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  ServerProcess v4({});
  ServerProcess v6({.ipv6Only = true});
  EXPECT_TRUE(probes.isListening(v4.port()));
  EXPECT_TRUE(probes.isListening(v6.port()));  // only on ::1
  EXPECT_FALSE(probes.isListening(closedPort()));
}

TEST(ServiceProbes, IsHTTPCountsAnyAnswerAndNothingElse) {
  LocalServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor("/home/u"));
  struct Case {
    const char* name;
    ServerProcess::Setup setup;
    bool web;
  };
  const Case cases[] = {
      {"404", {.answer = ServerProcess::Answer::notFound}, true},
      {"405 over HTTP/1.0", {.answer = ServerProcess::Answer::notAllowed}, true},
      {"only on ::1", {.ipv6Only = true}, true},
      {"not HTTP", {.answer = ServerProcess::Answer::notHTTP}, false},
      {"never answers", {.answer = ServerProcess::Answer::silent}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server(c.setup);
    EXPECT_EQ(probes.isHTTP(server.port()), c.web);
  }
  EXPECT_FALSE(probes.isHTTP(closedPort()));
}

TEST(ServiceProbes, DockerSocketLeftBehindByAStoppedEngineCounts) {
  ScopedTempDir home;
  LocalServiceProbeSystem system;
  ServiceProbes::Options options = optionsFor(home.path().string());
  options.runtimeDirectory = (home.path() / "run").string();
  ServiceProbes probes(system, options);
  if (fs::exists("/var/run/docker.sock") || fs::exists("/run/podman/podman.sock"))
    GTEST_SKIP() << "this machine runs an engine";
  EXPECT_FALSE(probes.dockerMayBeRunning());

  const fs::path socketPath = home.path() / ".colima" / "default" / "docker.sock";
  fs::create_directories(socketPath.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the engine is gone, its socket file stays
  EXPECT_TRUE(probes.dockerMayBeRunning());
}

TEST(ServiceProbes, RealLsofFindsAServerProcessWithItsFolder) {
  if (!LocalServiceProbeSystem::standardLsof()) GTEST_SKIP() << "no lsof";
  DiscoveryHome home;
  LocalServiceProbeSystem system;
  ServiceProbes::Options options = optionsFor(home.path());
  options.uid = ::getuid();
  ServiceProbes probes(system, options);
  ServerProcess server({.directory = home.path() + "/app"});

  EXPECT_EQ(probes.listeners(server.port()), (std::vector<std::int32_t>{server.pid()}));
  EXPECT_EQ(probes.lookup(server.port(), std::nullopt),
            (Listener{server.pid(), "devserver", home.path() + "/app", true}));
  const std::vector<Discovered> found = probes.discover({}, {}, 1000);
  EXPECT_EQ(found, (std::vector<Discovered>{{server.port(), server.pid(), "devserver",
                                             home.path() + "/app", true, 1000, false}}));
  EXPECT_TRUE(probes.discover({server.port()}, found, 1000).empty());

  // Nobody on a port: nothing to list, nothing to describe.
  const std::uint16_t closed = closedPort();
  EXPECT_TRUE(probes.listeners(closed).empty());
  EXPECT_EQ(probes.lookup(closed, std::nullopt), std::nullopt);
}

TEST(ServiceProbes, RealLsofOnSharedPortsAndFoldersThatSayNothing) {
  if (!LocalServiceProbeSystem::standardLsof()) GTEST_SKIP() << "no lsof";
  DiscoveryHome home;
  LocalServiceProbeSystem system;
  ServiceProbes probes(system, optionsFor(home.path()));

  // Two processes on one port: both listed, the first one listed is described.
  ServerProcess first({.directory = home.path(), .reusePort = true});
  ServerProcess second({.directory = "/", .port = first.port(), .reusePort = true});
  const std::vector<std::int32_t> pids = probes.listeners(first.port());
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(std::set<std::int32_t>(pids.begin(), pids.end()),
            (std::set<std::int32_t>{first.pid(), second.pid()}));
  const std::optional<Listener> listener = probes.lookup(first.port(), std::nullopt);
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->pid, pids.front());
  // One runs in home, the other in "/": neither names a folder.
  EXPECT_EQ(listener->directory, std::nullopt);
}

}  // namespace
}  // namespace tobrisk
