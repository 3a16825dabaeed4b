#include "platform/LoginItems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>

#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"
#include "platform/UserInstall.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// Entries are small; anything larger is not one we wrote.
constexpr std::size_t maxEntryBytes = 64 * 1024;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The keys of the [Desktop Entry] group, as written (no localised variants needed here).
std::optional<std::string> valueOf(std::string_view text, std::string_view key) {
  std::istringstream lines{std::string(text)};
  std::string line;
  bool inMainGroup = false;
  while (std::getline(lines, line)) {
    std::string current = trimmed(line);
    if (current.empty() || current[0] == '#') continue;
    if (current[0] == '[') {
      inMainGroup = current == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = current.find('=');
    if (equals == std::string::npos) continue;
    if (trimmed(std::string_view(current).substr(0, equals)) == key)
      return trimmed(std::string_view(current).substr(equals + 1));
  }
  return std::nullopt;
}

std::optional<std::string> readEntry(const fs::path& file) {
  return FileIO::readFile(file, maxEntryBytes);
}

bool isOurs(std::string_view text) {
  return valueOf(text, AutostartLoginItems::markerKey) == "true";
}

}  // namespace

AutostartLoginItems::AutostartLoginItems(fs::path executable)
    : executable_(std::move(executable)) {}

fs::path AutostartLoginItems::autostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base =
      config != nullptr && config[0] == '/' ? fs::path(config) : TobriskPaths::home() / ".config";
  return base / "autostart";
}

fs::path AutostartLoginItems::currentExecutable() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return "Tobrisk";
  // A user install starts at login through `current`, so an update keeps the entry right.
  const UserInstall install(UserInstall::standardRoot());
  if (install.classify(self) == UserInstall::Kind::userInstall) return install.currentProgram();
  return self;
}

std::string AutostartLoginItems::execValue(const fs::path& executable) {
  const std::string path = executable.string();
  if (path.empty()) throw Error("The app's location is unknown.");
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f)
      throw Error("The app's location " + path + " can't be started from a desktop entry.");
  // Inside the double quotes of an Exec argument, ", `, $ and \ take a backslash; the value is
  // then a desktop-entry string, where each backslash is written twice, and % is a field code.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$')
      quoted += "\\\\";
    else if (c == '\\')
      quoted += "\\\\\\";
    if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  return quoted + "\"";
}

std::string AutostartLoginItems::entry(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tobrisk\n"
         "Comment=Coding agent sessions at the top of the screen\n"
         "Exec=" +
         execValue(executable) +
         "\n"
         "Icon=tobrisk\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n" +
         std::string(markerKey) + "=true\n";
}

bool AutostartLoginItems::enabled() const {
  std::optional<std::string> text = readEntry(entryFile());
  if (!text) return false;
  if (valueOf(*text, "Hidden") == "true") return false;
  if (valueOf(*text, "X-GNOME-Autostart-enabled") == "false") return false;
  return true;
}

void AutostartLoginItems::registerApp() {
  const std::string text = entry(executable_);
  const fs::path folder = autostartFolder();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw Error("Couldn't create " + folder.string() + ": " + error.message());
  const fs::path target = folder / entryName;
  const fs::path temporary = folder / ("." + std::string(entryName) + ".tmp");
  ::unlink(temporary.c_str());
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throwErrno("Couldn't write " + temporary.string(), errno);
  if (!FileIO::writeAll(fd.get(), text) || ::fsync(fd.get()) == -1) {
    const int failure = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    throwErrno("Couldn't write " + temporary.string(), failure);
  }
  fd.reset();
  // The rename puts our entry in place in one step; a link at the name is replaced, not followed.
  if (::rename(temporary.c_str(), target.c_str()) == -1) {
    const int failure = errno;
    ::unlink(temporary.c_str());
    throwErrno("Couldn't save " + target.string(), failure);
  }
}

void AutostartLoginItems::unregisterApp() {
  const fs::path file = entryFile();
  struct stat info {};
  if (::lstat(file.c_str(), &info) == -1) {
    if (errno == ENOENT) return;
    throwErrno("Couldn't read " + file.string(), errno);
  }
  std::optional<std::string> text = S_ISREG(info.st_mode) ? readEntry(file) : std::nullopt;
  if (!text || !isOurs(*text))
    throw Error(file.string() + " was not written by Tobrisk, so it was left alone.");
  if (::unlink(file.c_str()) == -1 && errno != ENOENT)
    throwErrno("Couldn't remove " + file.string(), errno);
}

}  // namespace tobrisk
