#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The zsh integration: the script {support}/shell/tobrisk.zsh, which reports long and failed
// commands to `tobrisk shell`, and the marked block in the zsh start-up file that sources it.
// Runs on the caller's thread and takes no lock.
namespace tobrisk::ShellIntegration {

inline constexpr std::string_view beginMarker = "# >>> tobrisk shell integration >>>";
inline constexpr std::string_view endMarker = "# <<< tobrisk shell integration <<<";

// {support}/shell/tobrisk.zsh
std::filesystem::path scriptURL();
// $ZDOTDIR/.zshrc when ZDOTDIR is set and not empty, else {home}/.zshrc.
std::filesystem::path zshrcURL();

// The script's text for the tool at `cli` (single-quoted, each inner quote written as '\''); a
// minimum below 1 second counts as 1. A pending start job is killed only while it must still be
// asleep, never by a pid that may have been reused.
std::string script(std::string_view cli, int minSeconds);

// The block the start-up file gets: the begin marker, the line that sources the script, the end
// marker, each with its line feed.
std::string block(const std::filesystem::path& script);

// Whether the file's text holds the begin marker anywhere. A missing or unreadable file, or one
// that is not UTF-8, counts as not installed. Never fails.
bool isInstalled(const std::filesystem::path& rc);

// Writes the script, then adds the block to the start-up file unless the begin marker is already
// there, backing the file up first when it is not empty. A start-up file that exists but cannot be
// read or is not UTF-8 text is never replaced: that throws. The file is written through symbolic
// links, keeping its permission bits. Throws tobrisk::Error on any failure; nothing is rolled back
// (a failure after the script was written leaves the new script and the start-up file unchanged).
void install(std::string_view cli, int minSeconds, const std::filesystem::path& rc,
             const std::filesystem::path& script);

// Deletes the script, then takes every marked block out of the start-up file after backing it up.
// A begin marker without an end marker loses only itself and the line install wrote after it. A
// missing, unreadable or non-UTF-8 start-up file is left alone. Throws tobrisk::Error when the
// backup or the write fails.
void remove(const std::filesystem::path& rc, const std::filesystem::path& script);

// The text `remove` leaves: every marked block taken out of `text`.
std::string withoutBlock(std::string_view text, const std::filesystem::path& script);

// Copies the file into {support}/backups as "{name}-{seconds since 1970}" (mode 0600), adding
// "-2", "-3", ... when that name is taken, so no earlier copy is ever overwritten. Returns the
// copy's path; throws tobrisk::Error on failure. These copies are never pruned.
std::filesystem::path backup(const std::filesystem::path& file, std::string_view contents);

}  // namespace tobrisk::ShellIntegration
