#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "installers/HookInstaller.h"

// GitHub Copilot's hook file, which belongs to the system: {"version": 1, "hooks": {event:
// [entry]}} with the entries standing in the lists (flat), their command under "bash".
namespace tobrisk::HookInstaller {

// The file's document: one entry per event, "timeoutSec" 130 for a blocking event, else 5.
JSONValue copilotRoot(const std::vector<std::string>& events, std::string_view command,
                      const std::set<std::string>& blocking);

Status copilotStatus(const HookTarget& target, const std::filesystem::path& hookPath);
// Writes copilotRoot. Foreign entries and members someone added to the file are kept beside the
// system's; a file that cannot be read or parsed is refused, never overwritten.
void copilotInstall(const HookTarget& target, const std::filesystem::path& hookPath);
// Removes the system's entries; deletes the file when nothing but "version" is left.
void copilotUninstall(const HookTarget& target);

}  // namespace tobrisk::HookInstaller
