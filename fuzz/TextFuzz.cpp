// libFuzzer target over the text layer and the regular-expression wrapper with raw bytes: nothing
// crashes, repaired text is valid and stable, clusters cover the text exactly.
// fuzz-sources: foundation/Text.cpp foundation/Regex.cpp foundation/Error.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Regex.h"
#include "foundation/Text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace Text = tobrisk::Text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string repaired = Text::repairUTF8(bytes);
  check(Text::isValidUTF8(repaired));
  check(Text::isValidUTF8(bytes) == (repaired == bytes));
  check(Text::repairUTF8(repaired) == repaired);

  std::string joined;
  for (std::string_view cluster : Text::graphemes(bytes)) {
    check(!cluster.empty());
    joined += cluster;
  }
  check(joined == bytes);
  const std::size_t count = Text::graphemeCount(bytes);
  check(Text::prefixGraphemes(bytes, count) == bytes);
  const std::string_view half = Text::prefixGraphemes(bytes, count / 2);
  check(bytes.substr(0, half.size()) == half && Text::graphemeCount(half) == count / 2);

  const std::string normal = Text::nfc(bytes);
  check(Text::isValidUTF8(normal) && Text::nfc(normal) == normal);
  check(Text::canonicallyEqual(bytes, normal));
  check(Text::hasPrefix(repaired, Text::prefixGraphemes(repaired, 1)));
  check(Text::contains(repaired, half) || !Text::isValidUTF8(half));
  check(Text::isValidUTF8(Text::lowercased(bytes)) && Text::isValidUTF8(Text::uppercased(bytes)));
  const std::string_view trimmed = Text::trimmed(bytes);
  check(bytes.find(trimmed) != std::string_view::npos);
  check(Text::encode(Text::decode(bytes)) == repaired);

  // Patterns the system really uses shapes of: words, lazy groups, back references, lookbehind.
  static const tobrisk::Regex patterns[] = {
      tobrisk::Regex(R"(\b\w+\b)"),
      tobrisk::Regex(R"((?i)(\w+)\s*[:=]\s*(.*?)$)", tobrisk::Regex::multiline),
      tobrisk::Regex(R"((.)\1+)"),
      tobrisk::Regex(R"((?<=\s)\S*?x|^$)"),
      tobrisk::Regex(R"((a|b?)*c)", tobrisk::Regex::jit),
  };
  for (const tobrisk::Regex& regex : patterns) {
    for (const tobrisk::Regex::Match& m : regex.searchAll(bytes)) {
      check(m.begin() <= m.end() && m.end() <= size);
    }
    regex.replaceAll(bytes, "-");
    regex.matchesWhole(bytes);
  }
  return 0;
}
