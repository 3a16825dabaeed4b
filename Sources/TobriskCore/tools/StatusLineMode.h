#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The relay's "--statusline" mode, left over from an earlier installation that pointed Claude
// Code's status line at the relay: keep Claude's usage windows, then run the user's own earlier
// status-line command in the relay's place so the status line still shows what it used to.
namespace tobrisk::StatusLineMode {

// Input kept in memory for the snapshot; beyond it the snapshot is skipped and the input only
// streams through to the command. Claude's status-line input is a few kilobytes.
inline constexpr std::size_t maxInputBytes = 4 * 1024 * 1024;

// Writes ClaudeUsage::record of the input to ClaudeUsage::snapshotFile() by atomic rename, mode
// 0600, creating {support}/usage (0700). False when the input holds no usage or the write failed;
// never throws.
bool recordSnapshot(std::string_view input, double now);

// Runs "/bin/sh -c command" with the relay's standard output and error, SIGPIPE at its default,
// and on its standard input `input` followed by whatever remains to be read from `restFd` (-1 for
// nothing). The input is fed from a second thread, so a command that never reads cannot block the
// relay. The command's exit status (128 plus the signal number when a signal ended it); nothing
// when it cannot be started.
std::optional<int> runCommand(const std::string& command, std::string input, int restFd = -1);

// The whole mode on the process's standard input: the exit status for the relay. 0 with no output
// when no command was saved or it cannot be started. Never throws; sets no alarm.
int run();

}  // namespace tobrisk::StatusLineMode
