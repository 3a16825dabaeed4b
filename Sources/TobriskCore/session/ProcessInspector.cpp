#include "session/ProcessInspector.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

#include "foundation/FileIO.h"
#include "foundation/Text.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::ProcessInspector {

namespace {

constexpr std::size_t maxNameBytes = 16;

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string cutUTF8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

double bootTime() {
  timespec real{}, boot{};
  ::clock_gettime(CLOCK_REALTIME, &real);
  ::clock_gettime(CLOCK_BOOTTIME, &boot);
  return seconds(real) - seconds(boot);
}

std::optional<std::string> terminalPath(std::uint64_t ttyNumber) {
  if (ttyNumber == 0) return std::nullopt;
  // The kernel's encoding of a device number: 12 bits of major, 20 bits of minor split around it.
  const std::uint64_t major = (ttyNumber >> 8) & 0xfff;
  const std::uint64_t minor = (ttyNumber & 0xff) | ((ttyNumber >> 12) & 0xfff00);
  if (major >= 136 && major <= 143) {
    return "/dev/pts/" + std::to_string((major - 136) * 256 + minor);
  }
  const std::string uevent =
      "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor) + "/uevent";
  std::optional<std::string> text = FileIO::readFile(uevent, 4096);
  if (!text) return std::nullopt;
  constexpr std::string_view key = "DEVNAME=";
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.substr(0, key.size()) != key) continue;
    std::string_view name = line.substr(key.size());
    if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos) {
      return std::nullopt;
    }
    return "/dev/" + std::string(name);
  }
  return std::nullopt;
}

std::optional<Info> parseStat(std::int32_t pid, std::string_view line, double boot,
                              long ticksPerSecond) {
  // The command name may hold spaces and parentheses: it runs from the first "(" to the last ")".
  const std::size_t open = line.find('(');
  const std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      ticksPerSecond <= 0) {
    return std::nullopt;
  }
  Info result;
  result.pid = pid;
  result.name = cutUTF8(Text::repairUTF8(line.substr(open + 1, close - open - 1)), maxNameBytes);

  // Fields after the name, counted from 3 (state) as in proc(5).
  std::string_view rest = line.substr(close + 1);
  std::optional<std::int32_t> parent;
  std::optional<std::int64_t> tty;
  std::optional<std::uint64_t> start;
  for (int field = 3; field <= 22; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    rest.remove_prefix(end);
    if (field == 4) parent = parseNumber<std::int32_t>(value);
    if (field == 7) tty = parseNumber<std::int64_t>(value);
    if (field == 22) start = parseNumber<std::uint64_t>(value);
  }
  if (!parent || !tty || !start) return std::nullopt;
  result.parentPID = *parent;
  // tty_nr is printed as a signed int; its bits are the device number.
  result.tty = terminalPath(static_cast<std::uint32_t>(*tty));
  result.startTime = boot + static_cast<double>(*start) / static_cast<double>(ticksPerSecond);
  // Clock ticks are coarser than microseconds; keep the value in the record's resolution.
  result.startTime = std::round(result.startTime * 1e6) / 1e6;
  return result;
}

std::optional<Info> info(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // One read: the kernel makes the whole line at once, and the fields wanted come first. The relay
  // asks this for up to five processes per event, so every system call counts.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  char line[2048];
  ssize_t got = 0;
  do {
    got = ::read(fd.get(), line, sizeof line);
  } while (got == -1 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return parseStat(pid, std::string_view(line, static_cast<std::size_t>(got)), bootTime(),
                   ::sysconf(_SC_CLK_TCK));
}

std::optional<Info> agentProcess(std::int32_t pid,
                                 const std::function<std::optional<Info>(std::int32_t)>& lookup) {
  constexpr int maxSteps = 4;
  std::optional<Info> current = lookup(pid);
  for (int step = 0; current; ++step) {
    if (std::find(shells.begin(), shells.end(), current->name) == shells.end()) return current;
    if (current->parentPID < 2 || step == maxSteps) return current;
    current = lookup(current->parentPID);
  }
  return std::nullopt;
}

std::optional<Info> agentProcess(std::int32_t pid) {
  return agentProcess(pid, [](std::int32_t p) { return info(p); });
}

bool isAlive(std::int32_t pid, std::optional<double> startTime) {
  if (pid < 1) return false;
  if (::kill(pid, 0) == -1 && errno != EPERM) return false;
  if (!startTime) return true;
  std::optional<Info> process = info(pid);
  if (!process) return true;
  return std::fabs(process->startTime - *startTime) < 1.0;
}

}  // namespace tobrisk::ProcessInspector
