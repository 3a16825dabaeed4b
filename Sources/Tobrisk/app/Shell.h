#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MainLoop.h"

// The app's one way to run an outside program (git, gh, docker, lsof, ...): by path, without a
// shell, with its standard output read and its standard error discarded, and with a time-out.
namespace tobrisk::Shell {

struct Result {
  std::int32_t status = 0;  // the exit code, or the number of the signal that ended the child
  std::string output;       // all of standard output, invalid UTF-8 repaired
  bool operator==(const Result&) const = default;
};

using Environment = std::map<std::string, std::string>;

// Seconds a child has after the terminate signal before it and its process group are killed.
inline constexpr double killGrace = 2.0;

// What a child's environment is made of: `own` with GIT_TERMINAL_PROMPT=0, GH_PROMPT_DISABLED=1
// and PATH = /opt/homebrew/bin:/usr/local/bin:{own PATH, or /usr/bin:/bin when it is missing or
// empty}, then every entry of `extra` over it (PATH included).
Environment childEnvironment(const Environment& own, const Environment& extra);

// Runs the program on the calling thread and waits for it. The child gets its own process group,
// /dev/null as standard input and standard error, and no descriptor of the app. At the time-out
// the group gets SIGTERM, and SIGKILL `killGrace` seconds later, after which reading stops: a
// child that ignores the signal or a grandchild that keeps the pipe open cannot hold the caller
// longer than that. Nothing when the program cannot be started (missing, not executable, bad
// working folder).
std::optional<Result> runBlocking(const std::string& executable,
                                  const std::vector<std::string>& arguments,
                                  const std::optional<std::string>& cwd, const Environment& env,
                                  double timeout);

// Children run at once on at most this many worker threads; more wait their turn, in order. Every
// child is bounded by its time-out, so a waiting run starts within the longest of those ahead.
inline constexpr std::size_t maxWorkers = 8;

// The same on a worker thread; `done` then runs on the main loop with the result. The loop must
// outlive the run; `done` may run after its caller is gone, so it must hold its owner weakly.
void run(MainLoop& loop, std::string executable, std::vector<std::string> arguments,
         std::optional<std::string> cwd, Environment env, double timeout,
         std::function<void(std::optional<Result>)> done);

// The folders find() looks in, in order: /opt/homebrew/bin, /usr/local/bin, /usr/bin, /bin,
// /Applications/Docker.app/Contents/Resources/bin, ~/.docker/bin, ~/.orbstack/bin, ~/.local/bin.
std::vector<std::filesystem::path> searchFolders();

// The first executable regular file called `name` in the folders; nothing when there is none or
// the name is not a plain file name.
std::optional<std::string> find(std::string_view name,
                                std::span<const std::filesystem::path> folders);
std::optional<std::string> find(std::string_view name);

}  // namespace tobrisk::Shell
