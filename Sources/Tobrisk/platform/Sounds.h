#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// Plays one sound file at a time. Main thread only.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts the file, silencing the sound this player started before; false when playback could
  // not start (no audio device, a file it cannot decode).
  virtual bool play(const std::filesystem::path& file) = 0;
};

// Event sounds through libcanberra. Its context is made at the first play, so creating the player
// touches no audio device.
class CanberraPlayer final : public SoundPlayer {
 public:
  CanberraPlayer();
  ~CanberraPlayer() override;
  bool play(const std::filesystem::path& file) override;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The sounds the island plays and the settings offer, found by name in the freedesktop sound
// folders. A name that finds nothing, or a sound that cannot start, is silently not played.
// Main thread only; the player must outlive it.
class Sounds {
 public:
  // The file extensions looked for, in order of preference: what libcanberra decodes.
  static constexpr std::array<std::string_view, 3> extensions = {"oga", "ogg", "wav"};

  // For each sounds folder of the user ($XDG_DATA_HOME, default ~/.local/share) and then of the
  // system ($XDG_DATA_DIRS, default /usr/local/share:/usr/share): the folder itself, then the
  // "stereo" folder of each theme in it, by name, with the "freedesktop" theme last.
  static std::vector<std::filesystem::path> standardDirectories();

  // The folders are fixed here, in order of precedence.
  Sounds(std::vector<std::filesystem::path> directories, SoundPlayer& player);

  // The first file called name.extension, folder by folder and within one folder extension by
  // extension; the extension's case does not matter. Nothing for an empty name or one holding a
  // slash.
  std::optional<std::filesystem::path> url(std::string_view name) const;
  // Plays the named sound; false for the empty name, a name without a file, or a failed start.
  // The settings' default names, from the other platform, play their freedesktop counterparts.
  bool play(std::string_view name);
  // Every sound name found, the first folder winning between equal names, sorted without regard
  // to case in the user's locale.
  std::vector<std::string> available() const;

  const std::vector<std::filesystem::path>& directories() const { return directories_; }

 private:
  std::vector<std::filesystem::path> directories_;
  SoundPlayer& player_;
};

}  // namespace tobrisk
