#pragma once

#include "TestSupport.h"
#include "app/L10n.h"
#include "app/Preferences.h"

namespace tobrisk::test {

// Sets the language tr() reads for the life of the guard.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(AppLanguage language) : prefs_(dir_.path() / "settings.json") {
    prefs_.setLanguage(language);
    L10n::useSettings(&prefs_);
  }
  ~ScopedLanguage() { L10n::useSettings(nullptr); }
  // Switches to another language while the guard lasts.
  void set(AppLanguage language) { prefs_.setLanguage(language); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  ScopedTempDir dir_;
  Preferences prefs_;
};

}  // namespace tobrisk::test
