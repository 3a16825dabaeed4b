#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "installers/HookInstaller.h"

// pi loads extension modules from a folder; the system writes its own small module there, which
// starts the relay itself for pi's lifecycle events. The file is the system's alone: no backups.
namespace tobrisk::HookInstaller {

// How the file is recognised as the system's; its first line begins with it.
inline constexpr std::string_view piManagedMarker = "// tobrisk-managed";

// A JavaScript string literal: backslash, quote, control characters, U+2028 and U+2029 escaped.
std::string javaScriptQuoted(std::string_view text);

// The whole module for a relay path.
std::string piExtensionText(const std::filesystem::path& hookPath);

Status piStatus(const HookTarget& target, const std::filesystem::path& hookPath);
// Refuses a file at the path that is not the system's (or not UTF-8 text), writing nothing.
void piInstall(const HookTarget& target, const std::filesystem::path& hookPath);
// Deletes the file when it is the system's; leaves anyone else's alone.
void piUninstall(const HookTarget& target);

}  // namespace tobrisk::HookInstaller
