#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Unicode text as the system sees it: UTF-8 std::string everywhere, grapheme clusters as the unit
// of user-visible length, canonical equivalence (NFC) for comparisons. Backed by utf8proc.
namespace tobrisk::Text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool isValidUTF8(std::string_view bytes);

// Every ill-formed sequence replaced by U+FFFD; valid input comes back unchanged. Used at every
// boundary where bytes come from outside (stdin, argv, files, sockets).
std::string repairUTF8(std::string_view bytes);

// Unicode scalars of valid UTF-8 (ill-formed bytes decode as U+FFFD), and back.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view scalars);
void appendUTF8(std::string& out, char32_t scalar);

// Canonical composition (NFC). Input is repaired first.
std::string nfc(std::string_view text);

// Comparisons under canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);

// Grapheme clusters (extended), as views into the text. Ill-formed input is treated as U+FFFD.
std::vector<std::string_view> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The first `count` clusters (all of the text when it has fewer); never splits a cluster.
std::string_view prefixGraphemes(std::string_view text, std::size_t count);

// Unicode properties of a scalar.
bool isAlphabetic(char32_t c);  // the Alphabetic property (letters, marks that are alphabetic)
bool isNumeric(char32_t c);     // any numeric type: Nd, Nl, No
bool isDecimalDigit(char32_t c);  // Nd
bool isLetter(char32_t c);        // L*
bool isWhitespace(char32_t c);    // White_Space
bool isNewline(char32_t c);       // LF, VT, FF, CR, NEL, LS, PS
bool isPunctuation(char32_t c);   // P*
bool isSymbol(char32_t c);        // S*
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);

// Full Unicode case mapping, scalar by scalar (no locale).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Leading and trailing white space and newlines removed.
std::string_view trimmed(std::string_view text);

// True when every byte is below 0x80.
bool isASCII(std::string_view bytes);

// A quick scan: true when the text is valid UTF-8 that NFC leaves unchanged (all scalars below
// U+0300). False says nothing; call nfc.
bool isNFCQuick(std::string_view text);

// The scalar starting at byte i (i < bytes.size()). An ill-formed sequence gives U+FFFD, valid =
// false and the length of its maximal well-formed prefix (at least 1), so a loop over decodeAt
// replaces each ill-formed subsequence with one U+FFFD as repairUTF8 does.
struct Decoded {
  char32_t scalar;
  std::size_t length;
  bool valid;
};
Decoded decodeAt(std::string_view bytes, std::size_t i);

}  // namespace tobrisk::Text
