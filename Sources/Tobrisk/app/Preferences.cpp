#include "app/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "foundation/AtomicFile.h"
#include "foundation/FileIO.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

namespace tobrisk {

namespace fs = std::filesystem;

namespace {

// A settings file is a few kilobytes; anything far larger is not one.
constexpr std::size_t maxFileBytes = 1 << 20;

template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(std::string_view text,
                            const std::pair<Enum, std::string_view> (&names)[N]) {
  for (const auto& [value, name] : names)
    if (name == text) return value;
  return std::nullopt;
}

template <typename Enum, std::size_t N>
std::string_view toRaw(Enum value, const std::pair<Enum, std::string_view> (&names)[N]) {
  for (const auto& [candidate, name] : names)
    if (candidate == value) return name;
  return names[0].second;
}

constexpr std::pair<TerminalPreference, std::string_view> terminalNames[] = {
    {TerminalPreference::automatic, "auto"},
    {TerminalPreference::terminal, "terminal"},
    {TerminalPreference::iterm, "iterm"}};
constexpr std::pair<NotchMode, std::string_view> notchNames[] = {{NotchMode::automatic, "auto"},
                                                                 {NotchMode::dropDown, "dropDown"}};
constexpr std::pair<AutoServerMode, std::string_view> autoServerNames[] = {
    {AutoServerMode::off, "off"},
    {AutoServerMode::briefly, "briefly"},
    {AutoServerMode::whileRunning, "whileRunning"}};

// Reading one stored value: a value of another JSON type leaves the default in place.
void decode(const JSONValue& value, bool& field) {
  if (auto b = value.boolValue()) field = *b;
}
void decode(const JSONValue& value, int& field) {
  if (auto i = value.integerValue(INT_MIN, INT_MAX)) field = static_cast<int>(*i);
}
void decode(const JSONValue& value, double& field) {
  if (auto d = value.doubleValue()) field = *d;
}
void decode(const JSONValue& value, std::string& field) {
  if (const std::string* s = value.stringPointer()) field = *s;
}
void decode(const JSONValue& value, StringList& field) {
  const JSONValue::Array* array = value.arrayValue();
  if (array == nullptr) return;
  StringList list;
  for (const JSONValue& element : *array) {
    const std::string* s = element.stringPointer();
    if (s == nullptr) return;
    list.push_back(*s);
  }
  field = std::move(list);
}
template <typename Enum>
void decodeEnum(const JSONValue& value, Enum& field,
                std::optional<Enum> (*parse)(std::string_view)) {
  if (const std::string* s = value.stringPointer())
    if (auto parsed = parse(*s)) field = *parsed;
}
void decode(const JSONValue& value, AutoServerMode& field) {
  decodeEnum(value, field, &autoServerModeFromRawValue);
}
void decode(const JSONValue& value, NotchMode& field) {
  decodeEnum(value, field, &notchModeFromRawValue);
}
void decode(const JSONValue& value, TerminalPreference& field) {
  decodeEnum(value, field, &terminalPreferenceFromRawValue);
}
void decode(const JSONValue& value, AppLanguage& field) {
  decodeEnum(value, field, &appLanguageFromRawValue);
}

// Writes the whole file through a temporary beside it and a rename, so a reader (or a crash)
// never meets half a file. Failures are dropped: a setting that cannot be saved still applies.
void writeAtomically(const fs::path& path, std::string_view text) {
  fs::path file;
  try {
    // A settings file kept elsewhere through a link (dotfile managers do that) stays a link.
    file = AtomicFile::resolveLinks(path);
    TobriskPaths::ensureDirectory(file.parent_path());
  } catch (const std::exception&) {
    return;
  }
  fs::path temporary = file.parent_path() /
                       ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  ::unlink(temporary.c_str());
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return;
  bool ok =
      ::fchmod(fd.get(), 0600) == 0 && FileIO::writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  fd.reset();
  if (!ok || ::rename(temporary.c_str(), file.c_str()) == -1) ::unlink(temporary.c_str());
}

}  // namespace

std::string_view rawValue(TerminalPreference value) { return toRaw(value, terminalNames); }
std::string_view rawValue(NotchMode value) { return toRaw(value, notchNames); }
std::string_view rawValue(AutoServerMode value) { return toRaw(value, autoServerNames); }
std::optional<TerminalPreference> terminalPreferenceFromRawValue(std::string_view text) {
  return fromRaw(text, terminalNames);
}
std::optional<NotchMode> notchModeFromRawValue(std::string_view text) {
  return fromRaw(text, notchNames);
}
std::optional<AutoServerMode> autoServerModeFromRawValue(std::string_view text) {
  return fromRaw(text, autoServerNames);
}

std::string_view storageKey(PreferenceKey key) {
  switch (key) {
#define TOBRISK_PREFERENCE_KEY(name, Name, stored, Type, fallback) \
  case PreferenceKey::name:                                        \
    return stored;
    TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_KEY)
#undef TOBRISK_PREFERENCE_KEY
  }
  return {};
}

fs::path Preferences::defaultFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base =
      config != nullptr && config[0] == '/' ? fs::path(config) : TobriskPaths::home() / ".config";
  return base / "tobrisk" / "settings.json";
}

Preferences& Preferences::shared() {
  static Preferences instance(defaultFile());
  return instance;
}

Preferences::Preferences(fs::path file) : file_(std::move(file)), document_(JSONValue::object()) {
  load();
}

void Preferences::load() {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file_, error))) return;
  std::optional<std::string> text = FileIO::readFile(file_, maxFileBytes);
  JSONValue parsed;
  try {
    if (text) parsed = OrderedJSON::parse(*text);
  } catch (const std::exception&) {
  }
  if (!parsed.isObject()) {
    unreadable_ = true;
    return;
  }
  document_ = std::move(parsed);
#define TOBRISK_PREFERENCE_LOAD(name, Name, key, Type, fallback) \
  if (const JSONValue* value = document_[key]) decode(*value, name##_);
  TOBRISK_PREFERENCES(TOBRISK_PREFERENCE_LOAD)
#undef TOBRISK_PREFERENCE_LOAD
  // The stored value is kept as written; only the running app reads at least one second.
  shellMinSeconds_ = std::max(shellMinSeconds_, 1);
}

JSONValue Preferences::encode(bool value) { return JSONValue::boolean(value); }
JSONValue Preferences::encode(int value) { return JSONValue::integer(value); }
JSONValue Preferences::encode(double value) { return JSONValue::real(value); }
JSONValue Preferences::encode(const std::string& value) { return JSONValue::string(value); }
JSONValue Preferences::encode(const StringList& value) {
  JSONValue::Array array;
  for (const std::string& s : value) array.push_back(JSONValue::string(s));
  return JSONValue::array(std::move(array));
}
JSONValue Preferences::encode(AutoServerMode value) {
  return JSONValue::string(std::string(rawValue(value)));
}
JSONValue Preferences::encode(NotchMode value) {
  return JSONValue::string(std::string(rawValue(value)));
}
JSONValue Preferences::encode(TerminalPreference value) {
  return JSONValue::string(std::string(rawValue(value)));
}
JSONValue Preferences::encode(AppLanguage value) {
  return JSONValue::string(std::string(rawValue(value)));
}

void Preferences::store(PreferenceKey key, JSONValue value) {
  if (unreadable_) {
    // What was there may be the user's own edit gone wrong: keep it beside the new file.
    unreadable_ = false;
    fs::path aside = file_;
    aside += ".unreadable";
    ::rename(file_.c_str(), aside.c_str());
  }
  document_.set(storageKey(key), std::move(value));
  writeAtomically(file_, OrderedJSON::serialize(document_) + "\n");
}

Cancellable Preferences::observe(std::function<void(PreferenceKey)> observer) {
  return observers_.add(std::move(observer));
}

bool Preferences::isEnabled(Source source) const {
  switch (source) {
    case Source::claude:
      return claudeEnabled_;
    case Source::codex:
      return codexEnabled_;
    case Source::grok:
      return grokEnabled_;
    case Source::commandcode:
      return commandcodeEnabled_;
    case Source::devin:
      return devinEnabled_;
    case Source::qwen:
      return qwenEnabled_;
    case Source::copilot:
      return copilotEnabled_;
    case Source::pi:
      return piEnabled_;
    case Source::kimi:
      return kimiEnabled_;
    case Source::build:
      return buildEnabled_;
    case Source::service:
      return serviceEnabled_;
    case Source::git:
      return gitEnabled_;
    case Source::update:
      return true;
  }
  return true;
}

StringList Preferences::effectiveRepos() const {
  StringList repos = watchedRepos_;
  if (!followAgentRepos_) return repos;
  auto contains = [](const StringList& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  for (const std::string& path : autoRepos_) {
    if (contains(watchedRepos_, path) || contains(ignoredRepos_, path)) continue;
    std::error_code error;
    if (fs::exists(path, error)) repos.push_back(path);
  }
  return repos;
}

}  // namespace tobrisk
