#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The entry of `tobrisk`: the first word picks run, alert or the hidden shell command.
namespace tobrisk::CommandLineTool {

// Exactly two lines, the second lined up under the first; 167 bytes.
inline constexpr std::string_view usageText =
    "usage: tobrisk run -- <command> [args\u2026]\n"
    "       tobrisk alert --title <text> [--body <text>] [--level info|action|fail] "
    "[--open <path>] [--id <id>] [--ttl <seconds>]\n";

// Exit status of a usage error (and of a refused or rejected alert).
inline constexpr int usageStatus = 3;

// Writes "tobrisk: {message}\n" to standard error in one write.
void say(std::string_view message);

// Writes the usage text to standard error in one write and returns usageStatus.
int usage();

// The `alert` command with the words after "alert": validates them, sends the alert to the app and
// returns the exit status (0 shown, 1 not running, 2 switched off, 3 refused, 4 failed).
int alert(const std::vector<std::string>& arguments);

// What the commands read of their process for its records, as valid UTF-8 (records hold nothing
// else): the variables that name the terminal (those HostInfo::fromEnvironment reads), the current
// folder (empty when it cannot be read) and the time in seconds since 1970.
std::map<std::string, std::string> terminalEnvironment();
std::string currentFolder();
double now();

// The whole program: `arguments` without the program's own path; returns the exit status.
int main(const std::vector<std::string>& arguments);

}  // namespace tobrisk::CommandLineTool
