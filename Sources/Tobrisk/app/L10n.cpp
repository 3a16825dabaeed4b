#include "app/L10n.h"

#include <QLocale>
#include <QStringList>
#include <atomic>

#include "app/Preferences.h"

namespace tobrisk {

namespace {

constexpr std::pair<AppLanguage, std::string_view> languageNames[] = {
    {AppLanguage::automatic, "auto"}, {AppLanguage::en, "en"}, {AppLanguage::zh, "zh"}};

// The one piece of process state tr() needs: which settings store holds the language.
std::atomic<const Preferences*> settingsSource{nullptr};

std::string_view placeholderAt(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  if (rest.starts_with("%@")) return rest.substr(0, 2);
  if (rest.starts_with("%lld")) return rest.substr(0, 4);
  if (rest.starts_with("%%")) return rest.substr(0, 2);
  return {};
}

}  // namespace

std::string_view rawValue(AppLanguage language) {
  for (const auto& [value, name] : languageNames)
    if (value == language) return name;
  return "auto";
}

std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text) {
  for (const auto& [value, name] : languageNames)
    if (name == text) return value;
  return std::nullopt;
}

AppLanguage resolved(AppLanguage language, std::span<const std::string> preferredLanguages) {
  if (language != AppLanguage::automatic) return language;
  if (!preferredLanguages.empty() && preferredLanguages.front().starts_with("zh"))
    return AppLanguage::zh;
  return AppLanguage::en;
}

AppLanguage resolved(AppLanguage language) {
  if (language != AppLanguage::automatic) return language;
  std::vector<std::string> preferred;
  for (const QString& name : QLocale::system().uiLanguages())
    preferred.push_back(name.toStdString());
  return resolved(language, preferred);
}

std::string TrArgument::text() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::to_string(std::get<long long>(value_));
}

namespace L10n {

const std::unordered_map<std::string_view, std::string_view>& zh() {
  static const std::unordered_map<std::string_view, std::string_view> table = [] {
    std::unordered_map<std::string_view, std::string_view> map;
    map.reserve(pairs().size());
    for (const Pair& pair : pairs()) map.emplace(pair.english, pair.chinese);
    return map;
  }();
  return table;
}

std::vector<std::string_view> placeholders(std::string_view text) {
  std::vector<std::string_view> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view token = placeholderAt(text, i);
    if (token.empty()) continue;
    if (token != "%%") found.push_back(token);
    i += token.size() - 1;
  }
  return found;
}

std::string format(std::string_view text, std::span<const TrArgument> arguments) {
  std::string out;
  out.reserve(text.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view token = placeholderAt(text, i);
    if (token.empty()) {
      out.push_back(text[i]);
      continue;
    }
    if (token == "%%") {
      out.push_back('%');
    } else if (next < arguments.size()) {
      out += arguments[next++].text();
    } else {
      out += token;
    }
    i += token.size() - 1;
  }
  return out;
}

std::string_view lookup(std::string_view english, AppLanguage language) {
  if (resolved(language) != AppLanguage::zh) return english;
  const auto& table = zh();
  auto found = table.find(english);
  return found == table.end() ? english : found->second;
}

void useSettings(const Preferences* preferences) { settingsSource.store(preferences); }

AppLanguage currentSetting() {
  const Preferences* preferences = settingsSource.load();
  return preferences != nullptr ? preferences->language() : AppLanguage::automatic;
}

}  // namespace L10n

std::string tr(std::string_view english) {
  return std::string(L10n::lookup(english, L10n::currentSetting()));
}

std::string tr(std::string_view english, std::span<const TrArgument> arguments) {
  std::string_view text = L10n::lookup(english, L10n::currentSetting());
  if (arguments.empty()) return std::string(text);
  return L10n::format(text, arguments);
}

}  // namespace tobrisk
