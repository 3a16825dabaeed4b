#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "installers/HookTarget.h"
#include "foundation/OrderedJSON.h"

// Clean-up of the Claude status line that an earlier installation pointed at the relay's
// status-line mode. The user's own setting was saved in {support}/statusline-original.json, which
// is read and deleted here but never written.
namespace tobrisk::StatusLineInstaller {

struct Status {
  enum class Kind { unreadable, off, on };
  Kind kind = Kind::off;
  std::string message;  // unreadable only

  static Status unreadable(std::string message) { return {Kind::unreadable, std::move(message)}; }
  static Status off() { return {Kind::off, {}}; }
  static Status on() { return {Kind::on, {}}; }

  bool operator==(const Status&) const = default;
};

// {support}/statusline-original.json.
std::filesystem::path originalFile();

// The value is an object whose first "command" member is a string naming both the relay and
// "--statusline".
bool isOurs(const JSONValue* value);

// on when the target's settings hold the system's status line. Never fails; changes nothing.
Status status(const HookTarget& target);

// Puts the user's saved status line back in its place (or removes the system's when nothing valid
// was saved), after a backup, then deletes the saved file. Does nothing when the status line is not
// the system's. Throws tobrisk::Error; before any change when the file cannot be read or backed up.
void uninstall(const HookTarget& target, const std::filesystem::path& originalFile);

// The saved document's first "command" member when it is a string; nothing on any failure.
std::optional<std::string> originalCommand(const std::filesystem::path& file);

}  // namespace tobrisk::StatusLineInstaller
