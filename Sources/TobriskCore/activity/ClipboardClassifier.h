#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tobrisk {

// What copied text is, and so which next step the island can offer for it.
struct ClipboardAction {
  // A stack trace: the exception's name, the trace shortened with home folders folded to "~",
  // and how many frames were left out.
  struct Trace {
    std::string exception;
    std::string cleaned;
    std::int64_t omittedFrames = 0;
    bool operator==(const Trace&) const = default;
  };
  // A JSON object or array, pretty-printed (member order and number text as copied), cut to
  // jsonLimit bytes; droppedBytes tells how much was cut.
  struct JSON {
    bool isArray = false;
    std::int64_t count = 0;
    std::string formatted;
    std::int64_t droppedBytes = 0;
    bool operator==(const JSON&) const = default;
  };
  // A colour literal; each component 0 to 1.
  struct Color {
    std::string original;
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;
  };
  // Text that looks like a credential.
  struct Secret {
    bool operator==(const Secret&) const = default;
  };

  std::variant<Trace, JSON, Color, Secret> value;

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const ClipboardAction&) const = default;
};

namespace ClipboardClassifier {

// Texts longer than this many UTF-8 bytes are not looked at.
inline constexpr std::size_t maxBytes = 1'000'000;
// Most UTF-8 bytes of formatted JSON kept.
inline constexpr std::size_t jsonLimit = 8192;
// Stack frames kept in a tidied trace.
inline constexpr std::int64_t keptFrames = 5;

// Secret, then stack trace, then JSON, then colour; nothing when none applies. Pure and safe from
// any thread; never fails. Invalid UTF-8 is repaired before anything is matched.
std::optional<ClipboardAction> classify(std::string_view text);

}  // namespace ClipboardClassifier

}  // namespace tobrisk
