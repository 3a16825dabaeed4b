#pragma once

// A real X server (Xvfb) with a real EWMH window manager (openbox) for the tests of the X11 layers.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace tobrisk::test {

// A child process, ended with SIGTERM when the value goes.
class ChildProcess {
 public:
  // `passFd`, when given, becomes the child's descriptor 3; `quiet` sends its output to /dev/null.
  ChildProcess(std::vector<std::string> argv, bool quiet, int passFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passFd != -1) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls `condition` every 10 ms for up to 5 s.
inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Xvfb on a display it picks itself (tests running side by side never share one), openbox on it,
// and DISPLAY pointing there for the life of the value.
class XServer {
 public:
  static bool available() {
    return std::filesystem::exists("/usr/bin/Xvfb") && std::filesystem::exists("/usr/bin/openbox");
  }

  // Empty when the server named no display.
  std::string start() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"},
        true, pipe[1]);
    ::close(pipe[1]);
    std::string number;
    char c = 0;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (number.empty()) return {};
    display_ = ":" + number;
    environment_ = std::make_unique<ScopedEnv>("DISPLAY", display_);
    manager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, true);
    // A window mapped while openbox is still starting can be lost to it: the tests' windows come
    // once it has announced itself and settled.
    if (std::filesystem::exists("/usr/bin/xprop")) {
      for (int i = 0; i < 500; ++i) {
        ProgramRun probe;
        probe.argv = {"/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK"};
        probe.timeoutSeconds = 5;
        if (runProgram(probe).out.find("window id") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return display_;
  }

  ~XServer() {
    manager_.reset();
    server_.reset();
  }

 private:
  std::string display_;
  std::unique_ptr<ChildProcess> server_, manager_;
  std::unique_ptr<ScopedEnv> environment_;
};

}  // namespace tobrisk::test
