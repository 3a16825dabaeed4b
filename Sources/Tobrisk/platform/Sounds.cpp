#include "platform/Sounds.h"

#include <canberra.h>

#include <QCollator>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "platform/LoadedLibrary.h"
#include "session/TobriskPaths.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension without its dot, lower-cased, when it is one of ours.
std::optional<std::size_t> extensionRank(const fs::path& file) {
  std::string extension = file.extension().string();
  if (extension.size() < 2) return std::nullopt;
  extension = lowercase(extension.substr(1));
  for (std::size_t i = 0; i < Sounds::extensions.size(); ++i)
    if (extension == Sounds::extensions[i]) return i;
  return std::nullopt;
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<fs::path> soundFolders() {
  std::vector<fs::path> bases;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') {
    bases.emplace_back(dataHome);
  } else {
    bases.push_back(TobriskPaths::home() / ".local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs
                                                                : "/usr/local/share:/usr/share";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') bases.emplace_back(dir);
    start = end + 1;
  }
  std::vector<fs::path> folders;
  for (const fs::path& base : bases) {
    fs::path sounds = base / "sounds";
    if (std::find(folders.begin(), folders.end(), sounds) == folders.end())
      folders.push_back(sounds);
  }
  return folders;
}

// Names the settings carry over from the other platform's system sounds.
std::optional<std::string_view> freedesktopCounterpart(std::string_view name) {
  if (name == "Funk") return "dialog-warning";
  if (name == "Glass") return "message-new-instant";
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> Sounds::standardDirectories() {
  std::vector<fs::path> directories;
  for (const fs::path& folder : soundFolders()) {
    directories.push_back(folder);
    std::vector<std::string> themes;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code kindError;
      if (it->is_directory(kindError)) themes.push_back(it->path().filename().string());
    }
    std::sort(themes.begin(), themes.end(), [](const std::string& a, const std::string& b) {
      // The fallback theme of every desktop goes after the themes that refine it.
      if ((a == "freedesktop") != (b == "freedesktop")) return b == "freedesktop";
      return a < b;
    });
    for (const std::string& theme : themes) directories.push_back(folder / theme / "stereo");
  }
  return directories;
}

Sounds::Sounds(std::vector<fs::path> directories, SoundPlayer& player)
    : directories_(std::move(directories)), player_(player) {}

std::optional<fs::path> Sounds::url(std::string_view name) const {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::nullopt;
  const std::string base(name);
  for (const fs::path& folder : directories_) {
    // Extensions written in capitals ("Chime.WAV") count too, as the listing shows them; the
    // extension order holds whatever the case, and the exact spelling wins between equals.
    std::optional<fs::path> best;
    std::size_t bestRank = extensions.size();
    bool bestExact = false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path& file = it->path();
      std::optional<std::size_t> rank = extensionRank(file);
      if (!rank || *rank > bestRank || file.stem().string() != base) continue;
      const bool exact = file.extension().string().substr(1) == extensions[*rank];
      if (*rank == bestRank && (bestExact || !exact)) continue;
      if (!isFile(file)) continue;
      best = file;
      bestRank = *rank;
      bestExact = exact;
    }
    if (best) return best;
  }
  return std::nullopt;
}

bool Sounds::play(std::string_view name) {
  std::optional<fs::path> file = url(name);
  if (!file) {
    if (std::optional<std::string_view> counterpart = freedesktopCounterpart(name))
      file = url(*counterpart);
  }
  return file && player_.play(*file);
}

std::vector<std::string> Sounds::available() const {
  std::vector<std::string> names;
  for (const fs::path& folder : directories_) {
    std::vector<std::string> here;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const fs::path& file = it->path();
      if (!extensionRank(file) || !isFile(file)) continue;
      std::string name = file.stem().string();
      if (std::find(names.begin(), names.end(), name) == names.end() &&
          std::find(here.begin(), here.end(), name) == here.end())
        here.push_back(std::move(name));
    }
    // Listing order is the file system's: settle it, so equal names keep one order.
    std::sort(here.begin(), here.end());
    names.insert(names.end(), here.begin(), here.end());
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(names.begin(), names.end(), [&collator](const std::string& a,
                                                           const std::string& b) {
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
  });
  return names;
}

namespace {

// libcanberra's functions, loaded at the first sound (see LoadedLibrary); never changed after.
struct Canberra {
  decltype(&::ca_context_create) create = nullptr;
  decltype(&::ca_context_destroy) destroy = nullptr;
  decltype(&::ca_context_change_props) changeProps = nullptr;
  decltype(&::ca_context_cancel) cancel = nullptr;
  decltype(&::ca_context_play) play = nullptr;
  bool ok = false;

  // Nothing usable when libcanberra is not installed: sounds then stay silent.
  static const Canberra& get() {
    static const Canberra canberra = [] {
      static const LoadedLibrary library("libcanberra.so.0");
      Canberra made;
      made.ok = library.bind(made.create, "ca_context_create") &&
                library.bind(made.destroy, "ca_context_destroy") &&
                library.bind(made.changeProps, "ca_context_change_props") &&
                library.bind(made.cancel, "ca_context_cancel") &&
                library.bind(made.play, "ca_context_play");
      return made;
    }();
    return canberra;
  }
};

}  // namespace

struct CanberraPlayer::Context {
  ca_context* context = nullptr;
  bool failed = false;
  bool playing = false;
};

CanberraPlayer::CanberraPlayer() : context_(std::make_unique<Context>()) {}

CanberraPlayer::~CanberraPlayer() {
  if (context_->context != nullptr) Canberra::get().destroy(context_->context);
}

bool CanberraPlayer::play(const fs::path& file) {
  // One id for every sound: cancelling it silences the previous one.
  constexpr std::uint32_t soundID = 1;
  if (context_->failed) return false;
  const Canberra& canberra = Canberra::get();
  if (context_->context == nullptr) {
    if (!canberra.ok || canberra.create(&context_->context) != CA_SUCCESS) {
      context_->context = nullptr;
      context_->failed = true;
      return false;
    }
    canberra.changeProps(context_->context, CA_PROP_APPLICATION_NAME, "Tobrisk",
                            CA_PROP_APPLICATION_ID, "tobrisk", nullptr);
  }
  if (context_->playing) canberra.cancel(context_->context, soundID);
  const int started = canberra.play(context_->context, soundID, CA_PROP_MEDIA_FILENAME,
                                      file.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "never",
                                      nullptr);
  context_->playing = started == CA_SUCCESS;
  return context_->playing;
}

}  // namespace tobrisk
