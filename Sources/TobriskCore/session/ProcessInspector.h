#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Facts about processes on this machine, read from /proc. No state of its own; every call asks the
// kernel anew and may run on any thread.
namespace tobrisk::ProcessInspector {

// One process as seen at one moment.
struct Info {
  std::int32_t pid = 0;
  std::int32_t parentPID = 0;
  std::string name;      // the kernel's command name (at most 16 bytes), ill-formed UTF-8 repaired
  double startTime = 0;  // seconds since 1970 (UTC)
  std::optional<std::string> tty;  // "/dev/..." of the controlling terminal

  bool operator==(const Info&) const = default;
};

// The programs the walk to the agent climbs over (exact, case-sensitive).
inline constexpr std::array<std::string_view, 8> shells = {"sh",   "bash", "zsh",  "dash",
                                                           "fish", "env",  "nice", "timeout"};

// Nothing when the process does not exist or its record cannot be read.
std::optional<Info> info(std::int32_t pid);

// The coding agent above a hook: the first process from `pid` upwards that is not a shell,
// climbing at most four parents. A shell is returned when its parent is below 2 or after four
// steps; nothing when `pid` or a parent on the way cannot be read.
std::optional<Info> agentProcess(std::int32_t pid);
// The same walk over any process lookup (tests give it a table).
std::optional<Info> agentProcess(std::int32_t pid,
                                 const std::function<std::optional<Info>(std::int32_t)>& lookup);

// Whether `pid` still runs and, when a start time is given, is the same process (start times
// less than a second apart). Another user's process counts as running.
bool isAlive(std::int32_t pid, std::optional<double> startTime);

// The pieces of one /proc/{pid}/stat line, exposed for tests: nothing when the line is malformed.
// `bootTime` is the wall-clock time of boot in seconds and `ticksPerSecond` the unit of starttime.
std::optional<Info> parseStat(std::int32_t pid, std::string_view line, double bootTime,
                              long ticksPerSecond);

// "/dev/pts/N" for the pseudo-terminal majors 136-143, else the device's name from
// /sys/dev/char; nothing for 0 (no terminal) or an unknown device.
std::optional<std::string> terminalPath(std::uint64_t ttyNumber);

// Wall-clock time of boot: CLOCK_REALTIME - CLOCK_BOOTTIME, read back to back (boot time keeps
// counting through suspend, unlike the monotonic clock).
double bootTime();

}  // namespace tobrisk::ProcessInspector
