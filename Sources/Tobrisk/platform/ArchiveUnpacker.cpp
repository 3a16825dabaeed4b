#include "platform/ArchiveUnpacker.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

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

namespace {

using Clock = std::chrono::steady_clock;

// Runs the system's tar with fixed arguments and a bare environment, so no TAR_OPTIONS or GZIP of
// the session changes what it does. With `output`, its standard output is collected, up to
// `maxOutput` bytes (more fails). False when it failed, ran past `limit` or `stop` became true.
bool runTar(std::vector<std::string> arguments, std::string* output, std::size_t maxOutput,
            Clock::time_point limit, const std::atomic<bool>& stop) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipe[2] = {-1, -1};
  if (output && ::pipe2(pipe, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    if (output) ::close(pipe[0]), ::close(pipe[1]);
    return false;
  }
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  if (output) posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  pid_t pid = -1;
  char path[] = "PATH=/usr/bin:/bin";
  char locale[] = "LC_ALL=C";
  char* environment[] = {path, locale, nullptr};
  int failed = posix_spawn(&pid, "/usr/bin/tar", &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(pipe[1]);
    if (failed == 0) ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
  }
  if (failed != 0) {
    if (output) ::close(pipe[0]);
    return false;
  }
  bool overflow = false;
  int status = 0;
  for (;;) {
    if (output) {
      char buffer[8192];
      ssize_t got = 0;
      while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) {
        if (output->size() + static_cast<std::size_t>(got) > maxOutput) {
          overflow = true;
          break;
        }
        output->append(buffer, static_cast<std::size_t>(got));
      }
    }
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if ((done == -1 && errno != EINTR) || overflow || stop.load() || Clock::now() >= limit) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
      if (output) ::close(pipe[0]);
      return false;
    }
    ::usleep(20'000);
  }
  if (output) {
    char buffer[8192];
    ssize_t got = 0;
    while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0) {
      if (output->size() + static_cast<std::size_t>(got) > maxOutput) overflow = true;
      if (!overflow) output->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
  }
  return !overflow && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the verbose listing names only regular files, folders and symbolic links, no more than
// maxEntries of them and maxUnpackedBytes in all, none with an absolute name or a ".." step.
bool listingIsSafe(std::string_view listing) {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::size_t begin = 0;
  while (begin < listing.size()) {
    std::size_t end = listing.find('\n', begin);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty()) continue;
    if (++entries > TarUnpacker::maxEntries) return false;
    const char type = line.front();
    if (type != '-' && type != 'd' && type != 'l') return false;
    // "mode uid/gid size date time name": the size is the third field.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (fields.size() < 5 && at < line.size()) {
      while (at < line.size() && line[at] == ' ') ++at;
      std::size_t stop = line.find(' ', at);
      if (stop == std::string_view::npos) stop = line.size();
      fields.push_back(line.substr(at, stop - at));
      at = stop;
    }
    while (at < line.size() && line[at] == ' ') ++at;
    if (fields.size() < 5 || at >= line.size()) return false;
    std::uint64_t size = 0;
    for (char c : fields[2]) {
      if (c < '0' || c > '9' || size > TarUnpacker::maxUnpackedBytes) return false;
      size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    bytes += size;
    if (bytes > TarUnpacker::maxUnpackedBytes) return false;
    std::string_view name = line.substr(at);
    if (name.front() == '/') return false;
    // Any ".." step, in the name or in a link's target, is refused.
    std::string text = "/" + std::string(name) + "/";
    for (std::string_view bad : {"/../", "/.. ", " ../"})
      if (text.find(bad) != std::string::npos) return false;
    if (type == 'l' && text.find(" -> /") != std::string::npos) return false;
  }
  return entries > 0;
}

}  // namespace

bool TarUnpacker::unpackBlocking(const std::filesystem::path& archive,
                                 const std::filesystem::path& into, double timeout,
                                 const std::atomic<bool>& stop) {
  const auto limit = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
  const std::string file = archive.string();
  // The whole listing is read first: nothing is written for an archive with a device, a hard
  // link, an escaping name, too many entries or too many bytes.
  std::string listing;
  if (!runTar({"tar", "-t", "-v", "-z", "--numeric-owner", "--quoting-style=escape", "-f", file},
              &listing, maxListingBytes, limit, stop) ||
      !listingIsSafe(listing))
    return false;
  // Owners and modes from the archive are not taken; links that point away are only made at
  // the end, after every file (tar's own guard), and the caller checks the tree afterwards.
  return runTar({"tar", "-x", "-z", "-f", file, "-C", into.string(), "--no-same-owner",
                 "--no-same-permissions", "--no-overwrite-dir"},
                nullptr, 0, limit, stop);
}

}  // namespace tobrisk
