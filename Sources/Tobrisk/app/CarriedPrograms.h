#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The relay and the tool that the app carries beside its executable (or, installed, in
// {prefix}/libexec/tobrisk), and their installation into {support}/bin. The app never runs them.
namespace tobrisk {

// The folder of the running executable; nothing when the system cannot tell it.
std::optional<std::filesystem::path> executableFolder();

// The carried program called `name`: {appFolder}/{name}, else
// {appFolder}/../libexec/tobrisk/{name}, whichever is an executable regular file first; nothing
// when neither is or appFolder is absent.
std::optional<std::filesystem::path> carriedProgram(
    const std::optional<std::filesystem::path>& appFolder, std::string_view name);

namespace HookBinary {

inline constexpr std::string_view carriedName = "tobrisk-hook";

std::optional<std::filesystem::path> bundled(
    const std::optional<std::filesystem::path>& appFolder = executableFolder());

// Copies the carried relay to {support}/bin/tobrisk-hook (mode 0755, by rename over the old one)
// unless the installed file already has the same bytes and is executable, in which case nothing is
// written. Throws tobrisk::Error when the relay is not carried or a step fails; the installed file
// is then the old one, whole.
void installIfNeeded(const std::optional<std::filesystem::path>& appFolder = executableFolder());

}  // namespace HookBinary

namespace CLIBinary {

inline constexpr std::string_view carriedName = "tobrisk-cli";

std::optional<std::filesystem::path> bundled(
    const std::optional<std::filesystem::path>& appFolder = executableFolder());

// Copies the carried tool to {support}/bin/tobrisk every time (mode 0755, by rename), then makes
// ~/.local/bin/tobrisk a symbolic link to it, replacing a link or file there. Throws
// tobrisk::Error; a failure after the copy leaves the new tool installed without its link.
void install(const std::optional<std::filesystem::path>& appFolder = executableFolder());

}  // namespace CLIBinary

}  // namespace tobrisk
