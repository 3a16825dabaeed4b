#pragma once

// A dbus-daemon of the test's own, for the D-Bus layers: nothing reaches the desktop's buses.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace tobrisk::test {

// Its address is what it prints first; empty when dbus-daemon is not installed.
class PrivateBus {
 public:
  PrivateBus() {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) == -1) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char program[] = "/usr/bin/dbus-daemon", session[] = "--session", nofork[] = "--nofork",
         print[] = "--print-address=1";
    char* argv[] = {program, session, nofork, print, nullptr};
    if (::posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c = 0;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace tobrisk::test
