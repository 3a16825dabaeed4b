#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every file, folder and socket the three programs share. Nothing is cached: each call reads the
// environment anew, so a change of TOBRISK_HOME takes effect at the next call. Nothing here creates
// anything except ensureDirectory.
namespace tobrisk::TobriskPaths {

// $HOME when set and not empty, else the password database's home of the real user, else "/".
std::filesystem::path home();

// TOBRISK_HOME when set and not empty (unchanged: relative stays relative, "~" is not expanded);
// else $XDG_DATA_HOME/tobrisk when XDG_DATA_HOME is absolute; else {home}/.local/share/tobrisk.
std::filesystem::path supportDirectory();

std::filesystem::path sessionsDirectory();  // {support}/sessions
std::filesystem::path logsDirectory();      // {support}/logs
std::filesystem::path backupsDirectory();   // {support}/backups
std::filesystem::path binDirectory();       // {support}/bin

inline constexpr std::string_view hookBinaryName = "tobrisk-hook";
inline constexpr std::string_view cliBinaryName = "tobrisk";

std::filesystem::path installedHookBinary();  // {support}/bin/tobrisk-hook
std::filesystem::path installedCLIBinary();   // {support}/bin/tobrisk

// Longest socket path kept inside the support directory; longer ones move to /tmp (sun_path is
// small, and the other platform's limit is what all programs agree on).
inline constexpr std::size_t maxSocketPathBytes = 99;

// {support}/{fileName}, or /tmp/tobrisk-{uid}{fallbackSuffix}.sock when that is longer than 99
// bytes (UTF-8): the rule every socket of the system follows, so all programs meet at one path.
std::filesystem::path socketPath(std::string_view fileName, std::string_view fallbackSuffix);

// {support}/approval.sock, or /tmp/tobrisk-{uid}.sock when that is longer than 99 bytes.
std::filesystem::path approvalSocket();
// {support}/alert.sock, or /tmp/tobrisk-{uid}-alert.sock when that is longer than 99 bytes.
std::filesystem::path alertSocket();
// {support}/notify.sock, or /tmp/tobrisk-{uid}-notify.sock when that is longer than 99 bytes: the
// datagram socket the app binds to hear that records changed.
std::filesystem::path notifySocket();

std::filesystem::path claudeSettings();       // {home}/.claude/settings.json
std::filesystem::path codexHooks();           // {home}/.codex/hooks.json
std::filesystem::path grokHooks();            // {home}/.grok/hooks/tobrisk.json
std::filesystem::path commandCodeSettings();  // {home}/.commandcode/settings.json
std::filesystem::path devinConfig();          // {home}/.config/devin/config.json
std::filesystem::path qwenSettings();         // {home}/.qwen/settings.json
std::filesystem::path copilotHooks();         // {home}/.copilot/hooks/tobrisk.json
std::filesystem::path piExtension();          // {home}/.pi/agent/extensions/tobrisk.ts
// {home}/.kimi/config.toml when it exists (any kind of file), else {home}/.kimi-code/config.toml
// when that exists, else the first.
std::filesystem::path kimiConfig();

// The marker every installed hook command begins with.
inline constexpr std::string_view managedMarker = "TOBRISK_MANAGED=1";
// Name of the "records changed" announcement (on Linux the datagram to notifySocket()).
inline constexpr std::string_view darwinNotification = "com.tobrisk.state-changed";

// Creates the folder and every missing parent with mode 0700 (whatever the umask). A folder that
// already exists, or that another process creates meanwhile, is left as it is, but only when it is
// the user's own and nobody else can write to it (folderProblem). Throws tobrisk::Error when a
// folder cannot be created (a plain file in the way, no permission) or the folder is not safe.
void ensureDirectory(const std::filesystem::path& folder);

// What makes an existing folder unsafe to keep our files in, as one sentence naming it: it is not
// a folder, another user owns it, or another user can write to it (group or other write bit). A
// missing folder, or one that cannot be examined for another reason, is no problem here: creating
// or using it fails on its own.
std::optional<std::string> folderProblem(const std::filesystem::path& folder);

// The first problem of the support folder or of its sessions, bin and logs folders. Another user
// who can change any of them could plant records, programs or links that we then trust: with a
// problem the relay and the tool act as if there were no support folder, and the app does not
// start.
std::optional<std::string> supportProblem();

}  // namespace tobrisk::TobriskPaths
