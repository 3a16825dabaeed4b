#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tobrisk {

class Preferences;

// The interface language. Stored "auto", "en", "zh".
enum class AppLanguage { automatic, en, zh };

inline constexpr AppLanguage allAppLanguages[] = {AppLanguage::automatic, AppLanguage::en,
                                                  AppLanguage::zh};

std::string_view rawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRawValue(std::string_view text);

// `en` or `zh`: automatic is zh exactly when the first preferred language begins with "zh".
AppLanguage resolved(AppLanguage language, std::span<const std::string> preferredLanguages);
// The same with the user's preferred languages as the system gives them (LANGUAGE, LC_ALL, ...).
AppLanguage resolved(AppLanguage language);

// One argument of tr: a text or an integer, always inserted as data.
class TrArgument {
 public:
  TrArgument(std::string_view text) : value_(std::string(text)) {}
  TrArgument(const char* text) : value_(std::string(text)) {}
  TrArgument(const std::string& text) : value_(text) {}
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>) TrArgument(Integer value)
      : value_(static_cast<long long>(value)) {}

  // The argument as "%@" shows it: a text as it is, an integer in decimal.
  std::string text() const;

 private:
  std::variant<std::string, long long> value_;
};

namespace L10n {

struct Pair {
  std::string_view english;
  std::string_view chinese;
};

// The built-in English-to-Chinese table, in its written order.
std::span<const Pair> pairs();
// The same as a map, built once at first use.
const std::unordered_map<std::string_view, std::string_view>& zh();

// The placeholders of a text, in order: "%@" and "%lld" ("%%" is a literal percent).
std::vector<std::string_view> placeholders(std::string_view text);

// Replaces each "%@" and "%lld" with the next argument and "%%" with "%"; the arguments are data,
// never read as a format. A placeholder without an argument is left as written; any other "%"
// stays.
std::string format(std::string_view text, std::span<const TrArgument> arguments);

// The text in the language: Chinese when `language` resolves to zh and the table has it.
std::string_view lookup(std::string_view english, AppLanguage language);

// The settings store whose `language` tr() reads; until one is set tr() follows the system.
// The store must outlive its use here; the app delegate sets it for the life of the process.
void useSettings(const Preferences* preferences);
AppLanguage currentSetting();

}  // namespace L10n

// A user-visible text: the English text is the key; without arguments it comes back as written (a
// "%" in it stays), with arguments they are filled in by L10n::format.
std::string tr(std::string_view english);
std::string tr(std::string_view english, std::span<const TrArgument> arguments);
template <typename... Args>
requires(sizeof...(Args) > 0) std::string tr(std::string_view english, Args&&... args) {
  const TrArgument arguments[] = {TrArgument(std::forward<Args>(args))...};
  return tr(english, std::span<const TrArgument>(arguments));
}

}  // namespace tobrisk
