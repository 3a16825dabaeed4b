#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OrderedJSON.h"
#include "session/SessionRecord.h"
#include "app/L10n.h"
#include "app/ObserverList.h"
#include "platform/MainLoop.h"

namespace tobrisk {

// Terminal used when a session's own terminal is unknown. Stored "auto", "terminal", "iterm".
enum class TerminalPreference { automatic, terminal, iterm };
// Use the hardware notch when there is one, or always drop down. Stored "auto", "dropDown".
enum class NotchMode { automatic, dropDown };
// Dev servers found by themselves: never, briefly when one starts, or while it runs.
enum class AutoServerMode { off, briefly, whileRunning };

std::string_view rawValue(TerminalPreference value);
std::string_view rawValue(NotchMode value);
std::string_view rawValue(AutoServerMode value);
// Exact stored strings; nothing for any other text.
std::optional<TerminalPreference> terminalPreferenceFromRawValue(std::string_view text);
std::optional<NotchMode> notchModeFromRawValue(std::string_view text);
std::optional<AutoServerMode> autoServerModeFromRawValue(std::string_view text);

using StringList = std::vector<std::string>;

// Every setting: property, setter suffix, stored key, type, default. The four lists have no
// registered default and start empty.
// clang-format off
#define TOBRISK_PREFERENCES(X)                                                                   \
  X(claudeEnabled, ClaudeEnabled, "source.claude", bool, true)                                   \
  X(codexEnabled, CodexEnabled, "source.codex", bool, true)                                      \
  X(soundEnabled, SoundEnabled, "soundEnabled", bool, false)                                     \
  X(soundAttention, SoundAttention, "soundAttention", std::string, "Funk")                       \
  X(soundBubble, SoundBubble, "soundBubble", std::string, "Glass")                               \
  X(autoServers, AutoServers, "autoServers", AutoServerMode, AutoServerMode::briefly)            \
  X(autoContainers, AutoContainers, "autoContainers", bool, true)                                \
  X(autoDownloadUpdates, AutoDownloadUpdates, "autoDownloadUpdates", bool, false)                \
  X(updateFeedURL, UpdateFeedURL, "updateFeedURL", std::string, "")                            \
  X(updatePublicKey, UpdatePublicKey, "updatePublicKey", std::string, "")                       \
  X(doneLinger, DoneLinger, "doneLinger", double, 4.0)                                           \
  X(notchMode, NotchMode, "notchMode", NotchMode, NotchMode::automatic)                          \
  X(terminal, Terminal, "terminal", TerminalPreference, TerminalPreference::automatic)           \
  X(grokEnabled, GrokEnabled, "source.grok", bool, true)                                         \
  X(commandcodeEnabled, CommandcodeEnabled, "source.commandcode", bool, true)                    \
  X(devinEnabled, DevinEnabled, "source.devin", bool, true)                                      \
  X(qwenEnabled, QwenEnabled, "source.qwen", bool, true)                                         \
  X(copilotEnabled, CopilotEnabled, "source.copilot", bool, true)                                \
  X(piEnabled, PiEnabled, "source.pi", bool, true)                                               \
  X(kimiEnabled, KimiEnabled, "source.kimi", bool, true)                                         \
  X(buildEnabled, BuildEnabled, "source.build", bool, true)                                      \
  X(serviceEnabled, ServiceEnabled, "source.service", bool, true)                                \
  X(gitEnabled, GitEnabled, "source.git", bool, true)                                            \
  X(watchedServices, WatchedServices, "watchedServices", StringList, StringList{})               \
  X(followAgentRepos, FollowAgentRepos, "followAgentRepos", bool, true)                          \
  X(changeSummary, ChangeSummary, "changeSummary", bool, true)                                   \
  X(usageAlerts, UsageAlerts, "usageAlerts", bool, true)                                         \
  X(clipboardContext, ClipboardContext, "clipboardContext", bool, false)                         \
  X(externalPush, ExternalPush, "externalPush", bool, true)                                      \
  X(autoRepos, AutoRepos, "autoRepos", StringList, StringList{})                                 \
  X(ignoredRepos, IgnoredRepos, "ignoredRepos", StringList, StringList{})                        \
  X(watchedRepos, WatchedRepos, "watchedRepos", StringList, StringList{})                        \
  X(paused, Paused, "paused", bool, false)                                                       \
  X(showIdleNotch, ShowIdleNotch, "showIdleNotch", bool, true)                                   \
  X(hideInFullScreen, HideInFullScreen, "hideInFullScreen", bool, true)                          \
  X(language, Language, "language", AppLanguage, AppLanguage::automatic)                         \
  X(displayTarget, DisplayTarget, "displayTarget", std::string, "follow")                        \
  X(showMenuBarIcon, ShowMenuBarIcon, "showMenuBarIcon", bool, true)                             \
  X(approvalsInNotch, ApprovalsInNotch, "approvalsInNotch", bool, true)                          \
  X(approvalFallback, ApprovalFallback, "approvalFallback", int, 60)                             \
  X(shellWatch, ShellWatch, "shellWatch", bool, false)                                           \
  X(shellMinSeconds, ShellMinSeconds, "shellMinSeconds", int, 10)                                \
  X(prWatch, PrWatch, "prWatch", bool, false)                                                    \
  X(deployWatch, DeployWatch, "deployWatch", bool, false)                                        \
  X(xcodeWatch, XcodeWatch, "xcodeWatch", bool, false)                                           \
  X(onboarded, Onboarded, "onboarded", bool, false)
// clang-format on

// One value per setting, in declared order; names the setting an observer is told about.
enum class PreferenceKey {
#define TOBRISK_PREFERENCE_CASE(name, Name, key, Type, fallback) name,
  TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_CASE)
#undef TOBRISK_PREFERENCE_CASE
};

// The stored key of a setting ("source.claude", "shellMinSeconds", ...).
std::string_view storageKey(PreferenceKey key);

// The app's settings: typed properties kept in a JSON settings file. The file is read once, at
// creation; afterwards the properties are the truth and every assignment writes the whole file
// again (atomically, mode 0600). A key missing from the file, or holding a value of the wrong type,
// reads as its default; keys the app does not know are kept. A missing or unreadable file gives
// the defaults and is not written until a setting is assigned. Main thread only.
class Preferences {
 public:
  // $XDG_CONFIG_HOME/tobrisk/settings.json when XDG_CONFIG_HOME is absolute, else
  // {home}/.config/tobrisk/settings.json.
  static std::filesystem::path defaultFile();

  // The app's one instance, on defaultFile(), created at the first call.
  static Preferences& shared();

  // Loads the settings kept in `file`; never fails.
  explicit Preferences(std::filesystem::path file);
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

#define TOBRISK_PREFERENCE_ACCESSORS(name, Name, key, Type, fallback) \
  const Type& name() const { return name##_; }                        \
  void set##Name(Type value) { assign(PreferenceKey::name, name##_, std::move(value)); }
  TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_ACCESSORS)
#undef TOBRISK_PREFERENCE_ACCESSORS

  // Whether records of the source are wanted; `update` always is.
  bool isEnabled(Source source) const;

  // watchedRepos, then (while followAgentRepos is on) each of autoRepos that is neither watched
  // nor ignored and exists on disk now.
  StringList effectiveRepos() const;

  // Tells `observer` the key of every setting whose value changes, after the new value is stored
  // and written. Assigning a setting its current value writes it but tells no one.
  [[nodiscard]] Cancellable observe(std::function<void(PreferenceKey)> observer);

  const std::filesystem::path& file() const { return file_; }

 private:
  template <typename T>
  void assign(PreferenceKey key, T& field, T value) {
    bool changed = !(field == value);
    field = std::move(value);
    store(key, encode(field));
    if (changed) observers_.notify(key);
  }

  static JSONValue encode(bool value);
  static JSONValue encode(int value);
  static JSONValue encode(double value);
  static JSONValue encode(const std::string& value);
  static JSONValue encode(const StringList& value);
  static JSONValue encode(AutoServerMode value);
  static JSONValue encode(NotchMode value);
  static JSONValue encode(TerminalPreference value);
  static JSONValue encode(AppLanguage value);

  void load();
  void store(PreferenceKey key, JSONValue value);

  std::filesystem::path file_;
  // The file's document as last read or written, so keys of other versions survive a write.
  JSONValue document_;
  // The file held something that is not a settings document: it is kept aside before the first
  // write.
  bool unreadable_ = false;

#define TOBRISK_PREFERENCE_FIELD(name, Name, key, Type, fallback) Type name##_ = fallback;
  TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_FIELD)
#undef TOBRISK_PREFERENCE_FIELD

  ObserverList<PreferenceKey> observers_;
};

}  // namespace tobrisk
