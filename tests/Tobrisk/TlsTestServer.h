#pragma once

// A real https server on the loopback for tests: a certificate authority made for the test, a
// server certificate for 127.0.0.1 signed by it, and `openssl s_server -HTTP` serving files of a
// folder, each file holding the whole HTTP answer (status line, headers, body). The authority is
// handed to the client under test as a file; nothing else trusts it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace tobrisk::test {

class TlsTestServer {
 public:
  TlsTestServer() {
    const std::filesystem::path d = dir_.path();
    test::writeFile(d / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (d / "ca.key").string(), "-out", authority().string(), "-days", "2",
             "-subj", "/CN=Tobrisk test authority"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", (d / "server.key").string(), "-out", (d / "server.csr").string(), "-subj",
             "/CN=127.0.0.1"});
    openssl({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", authority().string(),
             "-CAkey", (d / "ca.key").string(), "-CAcreateserial", "-out",
             (d / "server.pem").string(), "-days", "2", "-extfile", (d / "ext.cnf").string()});
    std::filesystem::create_directories(root());
    port_ = freePort();
    std::vector<std::string> arguments = {
        "openssl", "s_server", "-HTTP", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port_),
        "-cert", (d / "server.pem").string(), "-key", (d / "server.key").string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, root().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("openssl s_server does not start");
    // Ready once it takes connections.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (connects()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("openssl s_server does not listen");
  }
  ~TlsTestServer() {
    for (pid_t pid : {pid_, stallingPid_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (stallingInput_ != -1) ::close(stallingInput_);
  }

  // A second server, on a port of its own, that answers one connection with a head promising
  // `promised` bytes, sends `sent` of them and then nothing more while the connection stays open.
  std::string startStalling(std::size_t promised, std::size_t sent) {
    const int port = freePort();
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // The whole answer waits in the pipe until a client is in.
    ::fcntl(input[1], F_SETPIPE_SZ, 1 << 20);
    if (sent + 200 > static_cast<std::size_t>(::fcntl(input[1], F_GETPIPE_SZ)))
      throw std::runtime_error("the pipe cannot hold the answer");
    std::vector<std::string> arguments = {
        "openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
        (dir_.path() / "server.pem").string(), "-key", (dir_.path() / "server.key").string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed =
        posix_spawnp(&stallingPid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    stallingInput_ = input[1];
    if (failed != 0) throw std::runtime_error("openssl s_server does not start");
    // Read by the server only once a client is in; the pipe holds it until then.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(promised) +
                             "\r\n\r\n" + std::string(sent, 'x');
    if (::write(stallingInput_, head.data(), head.size()) != static_cast<ssize_t>(head.size()))
      throw std::runtime_error("no head for the stalling server");
    for (int attempt = 0; attempt < 200; ++attempt) {
      // Probing would take the server's one connection: wait for its port to be bound instead.
      test::ProgramRun probe;
      probe.argv = {"sh", "-c", "grep -q ':" + hex(port) + " 00000000:0000 0A' /proc/net/tcp"};
      if (test::runProgram(probe).exitCode == 0)
        return "https://127.0.0.1:" + std::to_string(port) + "/a.tar.gz";
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the stalling server does not listen");
  }
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::filesystem::path authority() const { return dir_.path() / "ca.pem"; }
  std::string url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  // Serves `body` as `name` with the status line and headers given.
  void serve(const std::string& name, const std::string& body, const std::string& status = "200 OK",
             const std::string& headers = "") {
    test::writeFile(root() / name, "HTTP/1.0 " + status + "\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
                                       body);
  }

 private:
  std::filesystem::path root() const { return dir_.path() / "www"; }

  static void openssl(std::vector<std::string> arguments) {
    test::ProgramRun run;
    run.argv = {"openssl"};
    for (std::string& argument : arguments) run.argv.push_back(std::move(argument));
    test::ProgramResult result = test::runProgram(run);
    if (result.exitCode != 0) throw std::runtime_error("openssl failed: " + result.err);
  }

  static int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (fd == -1 || ::bind(fd, raw, length) == -1 || ::getsockname(fd, raw, &length) == -1)
      throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
  }

  bool connects() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  static std::string hex(int port) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", port);
    return text;
  }

  test::ScopedTempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  pid_t stallingPid_ = -1;
  int stallingInput_ = -1;
};

}  // namespace tobrisk::test
