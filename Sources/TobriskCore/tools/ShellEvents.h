#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/ProcessInspector.h"
#include "session/SessionRecord.h"

// The hidden `tobrisk shell start|end` that the zsh integration runs in the background: one build
// record per interactive shell, {support}/sessions/build-sh-{pid}.json, which each tracked command
// of that shell overwrites. Every problem ends silently.
namespace tobrisk::ShellEvents {

enum class Phase { start, end };

// The words after "shell", read.
struct ShellEvent {
  Phase phase = Phase::start;
  std::int32_t pid = 0;
  double started = 0;                 // the command's start, seconds since 1970 (finite)
  std::optional<std::int32_t> exit;   // "--exit", when it is a 32-bit integer
  std::optional<std::string> cwd;     // "--cwd"
  std::string command;                // the words after "--", joined with single spaces

  // End with an exit status other than 0, 130 and 143.
  bool failed() const;
  // The exit status recorded at the end: exit, or 0 when it is absent.
  std::int32_t code() const { return exit.value_or(0); }
  bool operator==(const ShellEvent&) const = default;
};

// Nothing when the phase is neither "start" nor "end", or "--pid" is not a 32-bit integer, or
// "--start" is not a finite number. Options other than pid, start, exit and cwd are ignored.
std::optional<ShellEvent> parse(const std::vector<std::string>& words);

// What an event reads of the world; tests give their own.
struct Context {
  std::filesystem::path sessionsFolder;
  std::string currentFolder;  // used when the event has no "--cwd"
  std::map<std::string, std::string> environment;
  std::function<double()> now;
  std::function<std::optional<ProcessInspector::Info>(std::int32_t)> processInfo;
  std::function<void()> postChangeNotification;
};

// The context of this process: {support}/sessions, its folder (left empty unless asked for),
// environment, clock and /proc.
Context processContext(bool withCurrentFolder = true);

// One event: filter, look up the shell, update its record, post the change notification. Never
// throws; does nothing (and posts nothing) for a rejected event or a shell that no longer exists.
void runShellEvent(const std::vector<std::string>& words, const Context& context);
void runShellEvent(const std::vector<std::string>& words);

// "sh-{pid}"
std::string sessionID(std::int32_t pid);

// The first word of the command (split at spaces) that holds no "=", else the whole command.
std::string programWord(std::string_view command);

}  // namespace tobrisk::ShellEvents
