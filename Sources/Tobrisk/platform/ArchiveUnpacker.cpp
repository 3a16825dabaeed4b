#include "platform/ArchiveUnpacker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace tobrisk {

namespace {

constexpr double unpackTimeout = 600;

}  // namespace

TarUnpacker::~TarUnpacker() {
  stopping_->store(true);
  for (std::thread& worker : workers_) worker.join();
}

void TarUnpacker::unpack(std::filesystem::path archive, std::filesystem::path into, Done done) {
  workers_.emplace_back([&loop = loop_, stopping = stopping_, archive = std::move(archive),
                         into = std::move(into), done = std::move(done)]() mutable {
    bool unpacked = unpackBlocking(archive, into, unpackTimeout, *stopping);
    if (!stopping->load()) loop.post([done = std::move(done), unpacked] { done(unpacked); });
  });
}

bool TarUnpacker::unpackBlocking(const std::filesystem::path& archive,
                                 const std::filesystem::path& into, double timeout,
                                 const std::atomic<bool>& stop) {
  // Fixed arguments; the paths are our own. Owners and modes from the archive are not taken.
  std::string file = archive.string();
  std::string folder = into.string();
  std::vector<std::string> arguments = {
      "tar", "-x", "-z", "-f", file, "-C", folder, "--no-same-owner", "--no-same-permissions"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  // A bare environment, so no TAR_OPTIONS or GZIP of the session changes what tar does.
  char path[] = "PATH=/usr/bin:/bin";
  char locale[] = "LC_ALL=C";
  char* environment[] = {path, locale, nullptr};
  int failed = posix_spawn(&pid, "/usr/bin/tar", &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;

  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long>(timeout * 1000));
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done == -1 && errno != EINTR) return false;
    if (stop.load() || std::chrono::steady_clock::now() >= limit) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
      return false;
    }
    ::usleep(20'000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tobrisk
