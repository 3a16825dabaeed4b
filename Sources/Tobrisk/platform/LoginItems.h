#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tobrisk {

// The app's registration as a program started at login. Main thread only.
class LoginItems {
 public:
  virtual ~LoginItems() = default;
  // Whether the app is started at login now.
  virtual bool enabled() const = 0;
  // Both throw tobrisk::Error with a sentence for the settings window.
  virtual void registerApp() = 0;
  virtual void unregisterApp() = 0;
};

// The XDG autostart entry {config}/autostart/tobrisk.desktop, {config} being $XDG_CONFIG_HOME
// when it is absolute, else ~/.config. Only the entry this class writes, told by its marker key,
// is ever removed; it is written by an atomic rename that replaces whatever had the name.
class AutostartLoginItems final : public LoginItems {
 public:
  static constexpr std::string_view entryName = "tobrisk.desktop";
  static constexpr std::string_view markerKey = "X-Tobrisk-LoginItem";

  // `executable` is the program the entry starts.
  explicit AutostartLoginItems(std::filesystem::path executable);

  static std::filesystem::path autostartFolder();
  static std::filesystem::path entryFile() { return autostartFolder() / entryName; }
  // The running program (/proc/self/exe), or "Tobrisk" for the search path when unknown.
  static std::filesystem::path currentExecutable();
  // The entry's text; throws Error for a path a desktop entry cannot carry (control characters).
  static std::string entry(const std::filesystem::path& executable);
  // The Exec value for the program alone: quoted and escaped as desktop entries require.
  static std::string execValue(const std::filesystem::path& executable);

  // A regular file at the entry's place that the desktop does not skip (Hidden=true or
  // X-GNOME-Autostart-enabled=false), whoever wrote it.
  bool enabled() const override;
  void registerApp() override;
  // Deletes the entry when it is ours; nothing when there is none; throws for someone else's.
  void unregisterApp() override;

 private:
  std::filesystem::path executable_;
};

}  // namespace tobrisk
