#include "foundation/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace tobrisk::Text {

namespace {

struct Range {
  char32_t first, last;
};

// utf8proc has categories but not the Other_* contributory properties; these come from Unicode 14's
// PropList (Alphabetic = L* + Nl + Other_Alphabetic; Uppercase = Lu + Other_Uppercase; Lowercase =
// Ll + Other_Lowercase).
constexpr Range otherAlphabetic[] = {
    {0x345, 0x345},     {0x5B0, 0x5BD},     {0x5BF, 0x5BF},     {0x5C1, 0x5C2},
    {0x5C4, 0x5C5},     {0x5C7, 0x5C7},     {0x610, 0x61A},     {0x64B, 0x657},
    {0x659, 0x65F},     {0x670, 0x670},     {0x6D6, 0x6DC},     {0x6E1, 0x6E4},
    {0x6E7, 0x6E8},     {0x6ED, 0x6ED},     {0x711, 0x711},     {0x730, 0x73F},
    {0x7A6, 0x7B0},     {0x816, 0x817},     {0x81B, 0x823},     {0x825, 0x827},
    {0x829, 0x82C},     {0x8D4, 0x8DF},     {0x8E3, 0x8E9},     {0x8F0, 0x903},
    {0x93A, 0x93B},     {0x93E, 0x94C},     {0x94E, 0x94F},     {0x955, 0x957},
    {0x962, 0x963},     {0x981, 0x983},     {0x9BE, 0x9C4},     {0x9C7, 0x9C8},
    {0x9CB, 0x9CC},     {0x9D7, 0x9D7},     {0x9E2, 0x9E3},     {0xA01, 0xA03},
    {0xA3E, 0xA42},     {0xA47, 0xA48},     {0xA4B, 0xA4C},     {0xA51, 0xA51},
    {0xA70, 0xA71},     {0xA75, 0xA75},     {0xA81, 0xA83},     {0xABE, 0xAC5},
    {0xAC7, 0xAC9},     {0xACB, 0xACC},     {0xAE2, 0xAE3},     {0xAFA, 0xAFC},
    {0xB01, 0xB03},     {0xB3E, 0xB44},     {0xB47, 0xB48},     {0xB4B, 0xB4C},
    {0xB56, 0xB57},     {0xB62, 0xB63},     {0xB82, 0xB82},     {0xBBE, 0xBC2},
    {0xBC6, 0xBC8},     {0xBCA, 0xBCC},     {0xBD7, 0xBD7},     {0xC00, 0xC03},
    {0xC3E, 0xC44},     {0xC46, 0xC48},     {0xC4A, 0xC4C},     {0xC55, 0xC56},
    {0xC62, 0xC63},     {0xC81, 0xC83},     {0xCBE, 0xCC4},     {0xCC6, 0xCC8},
    {0xCCA, 0xCCC},     {0xCD5, 0xCD6},     {0xCE2, 0xCE3},     {0xD00, 0xD03},
    {0xD3E, 0xD44},     {0xD46, 0xD48},     {0xD4A, 0xD4C},     {0xD57, 0xD57},
    {0xD62, 0xD63},     {0xD81, 0xD83},     {0xDCF, 0xDD4},     {0xDD6, 0xDD6},
    {0xDD8, 0xDDF},     {0xDF2, 0xDF3},     {0xE31, 0xE31},     {0xE34, 0xE3A},
    {0xE4D, 0xE4D},     {0xEB1, 0xEB1},     {0xEB4, 0xEB9},     {0xEBB, 0xEBC},
    {0xECD, 0xECD},     {0xF71, 0xF81},     {0xF8D, 0xF97},     {0xF99, 0xFBC},
    {0x102B, 0x1036},   {0x1038, 0x1038},   {0x103B, 0x103E},   {0x1056, 0x1059},
    {0x105E, 0x1060},   {0x1062, 0x1064},   {0x1067, 0x106D},   {0x1071, 0x1074},
    {0x1082, 0x108D},   {0x108F, 0x108F},   {0x109A, 0x109D},   {0x1712, 0x1713},
    {0x1732, 0x1733},   {0x1752, 0x1753},   {0x1772, 0x1773},   {0x17B6, 0x17C8},
    {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x192B},   {0x1930, 0x1938},
    {0x1A17, 0x1A1B},   {0x1A55, 0x1A5E},   {0x1A61, 0x1A74},   {0x1ABF, 0x1AC0},
    {0x1ACC, 0x1ACE},   {0x1B00, 0x1B04},   {0x1B35, 0x1B43},   {0x1B80, 0x1B82},
    {0x1BA1, 0x1BA9},   {0x1BAC, 0x1BAD},   {0x1BE7, 0x1BF1},   {0x1C24, 0x1C36},
    {0x1DE7, 0x1DF4},   {0x24B6, 0x24E9},   {0x2DE0, 0x2DFF},   {0xA674, 0xA67B},
    {0xA69E, 0xA69F},   {0xA802, 0xA802},   {0xA80B, 0xA80B},   {0xA823, 0xA827},
    {0xA880, 0xA881},   {0xA8B4, 0xA8C3},   {0xA8C5, 0xA8C5},   {0xA8FF, 0xA8FF},
    {0xA926, 0xA92A},   {0xA947, 0xA952},   {0xA980, 0xA983},   {0xA9B4, 0xA9BF},
    {0xA9E5, 0xA9E5},   {0xAA29, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4D},
    {0xAA7B, 0xAA7D},   {0xAAB0, 0xAAB0},   {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},
    {0xAABE, 0xAABE},   {0xAAEB, 0xAAEF},   {0xAAF5, 0xAAF5},   {0xABE3, 0xABEA},
    {0xFB1E, 0xFB1E},   {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06},
    {0x10A0C, 0x10A0F}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x11000, 0x11002},
    {0x11038, 0x11045}, {0x11073, 0x11074}, {0x11082, 0x11082}, {0x110B0, 0x110B8},
    {0x110C2, 0x110C2}, {0x11100, 0x11102}, {0x11127, 0x11132}, {0x11145, 0x11146},
    {0x11180, 0x11182}, {0x111B3, 0x111BF}, {0x111CE, 0x111CF}, {0x1122C, 0x11234},
    {0x11237, 0x11237}, {0x1123E, 0x1123E}, {0x112DF, 0x112E8}, {0x11300, 0x11303},
    {0x1133E, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134C}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11441}, {0x11443, 0x11445}, {0x114B0, 0x114C1},
    {0x115AF, 0x115B5}, {0x115B8, 0x115BE}, {0x115DC, 0x115DD}, {0x11630, 0x1163E},
    {0x11640, 0x11640}, {0x116AB, 0x116B5}, {0x1171D, 0x1172A}, {0x1182C, 0x11838},
    {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193B, 0x1193C}, {0x11940, 0x11940},
    {0x11942, 0x11942}, {0x119D1, 0x119D7}, {0x119DA, 0x119DF}, {0x119E4, 0x119E4},
    {0x11A01, 0x11A0A}, {0x11A35, 0x11A39}, {0x11A3B, 0x11A3E}, {0x11A51, 0x11A5B},
    {0x11A8A, 0x11A97}, {0x11C2F, 0x11C36}, {0x11C38, 0x11C3E}, {0x11C92, 0x11CA7},
    {0x11CA9, 0x11CB6}, {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D},
    {0x11D3F, 0x11D41}, {0x11D43, 0x11D43}, {0x11D47, 0x11D47}, {0x11D8A, 0x11D8E},
    {0x11D90, 0x11D91}, {0x11D93, 0x11D96}, {0x11EF3, 0x11EF6}, {0x16F4F, 0x16F4F},
    {0x16F51, 0x16F87}, {0x16F8F, 0x16F92}, {0x16FF0, 0x16FF1}, {0x1BC9E, 0x1BC9E},
    {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024},
    {0x1E026, 0x1E02A}, {0x1E947, 0x1E947}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
    {0x1F170, 0x1F189},
};

constexpr Range otherUppercase[] = {
    {0x2160, 0x216F}, {0x24B6, 0x24CF}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};

constexpr Range otherLowercase[] = {
    {0xAA, 0xAA},       {0xBA, 0xBA},       {0x2B0, 0x2B8},     {0x2C0, 0x2C1},
    {0x2E0, 0x2E4},     {0x345, 0x345},     {0x37A, 0x37A},     {0x1D2C, 0x1D6A},
    {0x1D78, 0x1D78},   {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},
    {0x2090, 0x209C},   {0x2170, 0x217F},   {0x24D0, 0x24E9},   {0x2C7C, 0x2C7D},
    {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},
    {0x10780, 0x10780}, {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA},
};

// Full mappings that differ from the simple ones (SpecialCasing, unconditional entries). An empty
// list means the simple mapping applies.
struct SpecialCase {
  char32_t code;
  char32_t lower[3];
  char32_t upper[3];
};
constexpr SpecialCase specialCases[] = {
    {0xDF, {}, {0x53, 0x53}},
    {0x130, {0x69, 0x307}, {}},
    {0x149, {}, {0x2BC, 0x4E}},
    {0x1F0, {}, {0x4A, 0x30C}},
    {0x390, {}, {0x399, 0x308, 0x301}},
    {0x3B0, {}, {0x3A5, 0x308, 0x301}},
    {0x587, {}, {0x535, 0x552}},
    {0x1E96, {}, {0x48, 0x331}},
    {0x1E97, {}, {0x54, 0x308}},
    {0x1E98, {}, {0x57, 0x30A}},
    {0x1E99, {}, {0x59, 0x30A}},
    {0x1E9A, {}, {0x41, 0x2BE}},
    {0x1F50, {}, {0x3A5, 0x313}},
    {0x1F52, {}, {0x3A5, 0x313, 0x300}},
    {0x1F54, {}, {0x3A5, 0x313, 0x301}},
    {0x1F56, {}, {0x3A5, 0x313, 0x342}},
    {0x1F80, {}, {0x1F08, 0x399}},
    {0x1F81, {}, {0x1F09, 0x399}},
    {0x1F82, {}, {0x1F0A, 0x399}},
    {0x1F83, {}, {0x1F0B, 0x399}},
    {0x1F84, {}, {0x1F0C, 0x399}},
    {0x1F85, {}, {0x1F0D, 0x399}},
    {0x1F86, {}, {0x1F0E, 0x399}},
    {0x1F87, {}, {0x1F0F, 0x399}},
    {0x1F88, {0x1F80}, {0x1F08, 0x399}},
    {0x1F89, {0x1F81}, {0x1F09, 0x399}},
    {0x1F8A, {0x1F82}, {0x1F0A, 0x399}},
    {0x1F8B, {0x1F83}, {0x1F0B, 0x399}},
    {0x1F8C, {0x1F84}, {0x1F0C, 0x399}},
    {0x1F8D, {0x1F85}, {0x1F0D, 0x399}},
    {0x1F8E, {0x1F86}, {0x1F0E, 0x399}},
    {0x1F8F, {0x1F87}, {0x1F0F, 0x399}},
    {0x1F90, {}, {0x1F28, 0x399}},
    {0x1F91, {}, {0x1F29, 0x399}},
    {0x1F92, {}, {0x1F2A, 0x399}},
    {0x1F93, {}, {0x1F2B, 0x399}},
    {0x1F94, {}, {0x1F2C, 0x399}},
    {0x1F95, {}, {0x1F2D, 0x399}},
    {0x1F96, {}, {0x1F2E, 0x399}},
    {0x1F97, {}, {0x1F2F, 0x399}},
    {0x1F98, {0x1F90}, {0x1F28, 0x399}},
    {0x1F99, {0x1F91}, {0x1F29, 0x399}},
    {0x1F9A, {0x1F92}, {0x1F2A, 0x399}},
    {0x1F9B, {0x1F93}, {0x1F2B, 0x399}},
    {0x1F9C, {0x1F94}, {0x1F2C, 0x399}},
    {0x1F9D, {0x1F95}, {0x1F2D, 0x399}},
    {0x1F9E, {0x1F96}, {0x1F2E, 0x399}},
    {0x1F9F, {0x1F97}, {0x1F2F, 0x399}},
    {0x1FA0, {}, {0x1F68, 0x399}},
    {0x1FA1, {}, {0x1F69, 0x399}},
    {0x1FA2, {}, {0x1F6A, 0x399}},
    {0x1FA3, {}, {0x1F6B, 0x399}},
    {0x1FA4, {}, {0x1F6C, 0x399}},
    {0x1FA5, {}, {0x1F6D, 0x399}},
    {0x1FA6, {}, {0x1F6E, 0x399}},
    {0x1FA7, {}, {0x1F6F, 0x399}},
    {0x1FA8, {0x1FA0}, {0x1F68, 0x399}},
    {0x1FA9, {0x1FA1}, {0x1F69, 0x399}},
    {0x1FAA, {0x1FA2}, {0x1F6A, 0x399}},
    {0x1FAB, {0x1FA3}, {0x1F6B, 0x399}},
    {0x1FAC, {0x1FA4}, {0x1F6C, 0x399}},
    {0x1FAD, {0x1FA5}, {0x1F6D, 0x399}},
    {0x1FAE, {0x1FA6}, {0x1F6E, 0x399}},
    {0x1FAF, {0x1FA7}, {0x1F6F, 0x399}},
    {0x1FB2, {}, {0x1FBA, 0x399}},
    {0x1FB3, {}, {0x391, 0x399}},
    {0x1FB4, {}, {0x386, 0x399}},
    {0x1FB6, {}, {0x391, 0x342}},
    {0x1FB7, {}, {0x391, 0x342, 0x399}},
    {0x1FBC, {0x1FB3}, {0x391, 0x399}},
    {0x1FC2, {}, {0x1FCA, 0x399}},
    {0x1FC3, {}, {0x397, 0x399}},
    {0x1FC4, {}, {0x389, 0x399}},
    {0x1FC6, {}, {0x397, 0x342}},
    {0x1FC7, {}, {0x397, 0x342, 0x399}},
    {0x1FCC, {0x1FC3}, {0x397, 0x399}},
    {0x1FD2, {}, {0x399, 0x308, 0x300}},
    {0x1FD3, {}, {0x399, 0x308, 0x301}},
    {0x1FD6, {}, {0x399, 0x342}},
    {0x1FD7, {}, {0x399, 0x308, 0x342}},
    {0x1FE2, {}, {0x3A5, 0x308, 0x300}},
    {0x1FE3, {}, {0x3A5, 0x308, 0x301}},
    {0x1FE4, {}, {0x3A1, 0x313}},
    {0x1FE6, {}, {0x3A5, 0x342}},
    {0x1FE7, {}, {0x3A5, 0x308, 0x342}},
    {0x1FF2, {}, {0x1FFA, 0x399}},
    {0x1FF3, {}, {0x3A9, 0x399}},
    {0x1FF4, {}, {0x38F, 0x399}},
    {0x1FF6, {}, {0x3A9, 0x342}},
    {0x1FF7, {}, {0x3A9, 0x342, 0x399}},
    {0x1FFC, {0x1FF3}, {0x3A9, 0x399}},
    {0xFB00, {}, {0x46, 0x46}},
    {0xFB01, {}, {0x46, 0x49}},
    {0xFB02, {}, {0x46, 0x4C}},
    {0xFB03, {}, {0x46, 0x46, 0x49}},
    {0xFB04, {}, {0x46, 0x46, 0x4C}},
    {0xFB05, {}, {0x53, 0x54}},
    {0xFB06, {}, {0x53, 0x54}},
    {0xFB13, {}, {0x544, 0x546}},
    {0xFB14, {}, {0x544, 0x535}},
    {0xFB15, {}, {0x544, 0x53B}},
    {0xFB16, {}, {0x54E, 0x546}},
    {0xFB17, {}, {0x544, 0x53D}},
};

bool inRanges(const Range* begin, const Range* end, char32_t c) {
  const Range* it =
      std::upper_bound(begin, end, c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != begin && c <= (it - 1)->last;
}

template <std::size_t N>
bool inRanges(const Range (&ranges)[N], char32_t c) {
  return inRanges(ranges, ranges + N, c);
}

const SpecialCase* specialCase(char32_t c) {
  const SpecialCase* end = std::end(specialCases);
  const SpecialCase* it =
      std::lower_bound(std::begin(specialCases), end, c,
                       [](const SpecialCase& s, char32_t v) { return s.code < v; });
  return it != end && it->code == c ? it : nullptr;
}

utf8proc_propval_t category(char32_t c) {
  if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->category;
}

// ASCII's letters are its only scalars with a letter category or an alphabetic property: below
// U+0080 the properties need no table.
bool isASCIILetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One pass without a branch per byte, which the compiler turns into vector code.
bool isAllASCII(std::string_view s) {
  unsigned char bits = 0;
  for (char ch : s) bits |= static_cast<unsigned char>(ch);
  return bits < 0x80;
}

// Calls visit(offset) at each grapheme boundary inside the text (not at 0 or the end) until it
// returns false. Ill-formed bytes take part as U+FFFD.
template <typename Visit>
void forEachInnerBoundary(std::string_view text, Visit visit) {
  utf8proc_int32_t state = 0;
  char32_t previous = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decodeAt(text, i);
    if (i > 0) {
      bool boundary;
      if (previous < 0x80 && d.scalar < 0x80) {
        // Among ASCII only CR LF is one cluster, and all the state would keep of an ASCII scalar
        // is its class, which a fresh state takes from it: no table is touched.
        boundary = !(previous == U'\r' && d.scalar == U'\n');
        state = 0;
      } else {
        boundary =
            utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(d.scalar), &state);
      }
      if (boundary && !visit(i)) return;
    }
    previous = d.scalar;
    i += d.length;
  }
}

// Byte offsets of every grapheme boundary, 0 and the end included.
std::vector<std::size_t> boundaries(std::string_view text) {
  std::vector<std::size_t> result{0};
  forEachInnerBoundary(text, [&](std::size_t at) {
    result.push_back(at);
    return true;
  });
  if (!text.empty()) result.push_back(text.size());
  return result;
}

bool isBoundary(const std::vector<std::size_t>& bounds, std::size_t offset) {
  return std::binary_search(bounds.begin(), bounds.end(), offset);
}

bool isCased(char32_t c) {
  return isUppercase(c) || isLowercase(c) || category(c) == UTF8PROC_CATEGORY_LT;
}

bool isCaseIgnorable(char32_t c) {
  switch (category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return c == U'\'' || c == U'.' || c == U':' || c == 0xB7 || c == 0x2019;
  }
}

// Capital sigma lowercases to the final form at the end of a word.
bool isFinalSigma(const std::u32string& s, std::size_t i) {
  std::size_t j = i;
  bool casedBefore = false;
  while (j > 0) {
    --j;
    if (isCaseIgnorable(s[j])) continue;
    casedBefore = isCased(s[j]);
    break;
  }
  if (!casedBefore) return false;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (isCaseIgnorable(s[k])) continue;
    return !isCased(s[k]);
  }
  return true;
}

void appendMapped(std::string& out, const char32_t (&mapped)[3]) {
  for (char32_t m : mapped) {
    if (m == 0) break;
    appendUTF8(out, m);
  }
}

}  // namespace

Decoded decodeAt(std::string_view bytes, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char b0 = p[i];
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;
  char32_t scalar;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    scalar = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    scalar = b0 & 0x0Fu;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    scalar = b0 & 0x07u;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + length >= n) return {0xFFFD, length, false};
    const unsigned char b = p[i + length];
    if (b < low || b > high) return {0xFFFD, length, false};
    low = 0x80;
    high = 0xBF;
    scalar = (scalar << 6) | (b & 0x3Fu);
    ++length;
  }
  return {scalar, length, true};
}

bool isASCII(std::string_view bytes) { return isAllASCII(bytes); }

// Scalars below U+0300 are all unchanged by NFC and never compose: bytes below 0xCC that form valid
// UTF-8 need no work.
bool isNFCQuick(std::string_view text) {
  if (isAllASCII(text)) return true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0xCC) return false;
  }
  return isValidUTF8(text);
}

bool isValidUTF8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decodeAt(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string repairUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decodeAt(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Decoded d = decodeAt(utf8, i);
    out.push_back(d.scalar);
    i += d.length;
  }
  return out;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) appendUTF8(out, c);
  return out;
}

std::string nfc(std::string_view text) {
  if (isNFCQuick(text)) return std::string(text);
  const std::string repaired = repairUTF8(text);
  utf8proc_uint8_t* result = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(repaired.data()),
                   static_cast<utf8proc_ssize_t>(repaired.size()), &result,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) {
    std::free(result);
    return repaired;
  }
  std::string out(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
  std::free(result);
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isNFCQuick(a) && isNFCQuick(b)) return false;
  return nfc(a) == nfc(b);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (isAllASCII(text) && isAllASCII(prefix)) {
    // Among ASCII only CR LF is one cluster.
    return text.starts_with(prefix) &&
           !(prefix.size() < text.size() && prefix.back() == '\r' && text[prefix.size()] == '\n');
  }
  const std::string t = nfc(text), p = nfc(prefix);
  return t.starts_with(p) && isBoundary(boundaries(t), p.size());
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return true;
  const std::string t = nfc(text), s = nfc(suffix);
  return t.ends_with(s) && isBoundary(boundaries(t), t.size() - s.size());
}

bool contains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  const std::string t = nfc(text), p = nfc(part);
  std::size_t at = t.find(p);
  if (at == std::string::npos) return false;
  if (isAllASCII(t) && t.find("\r\n") == std::string::npos) return true;
  const std::vector<std::size_t> bounds = boundaries(t);
  for (; at != std::string::npos; at = t.find(p, at + 1)) {
    if (isBoundary(bounds, at) && isBoundary(bounds, at + p.size())) return true;
  }
  return false;
}

std::vector<std::string_view> graphemes(std::string_view text) {
  const std::vector<std::size_t> bounds = boundaries(text);
  std::vector<std::string_view> result;
  result.reserve(bounds.size());
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    result.push_back(text.substr(bounds[k - 1], bounds[k] - bounds[k - 1]));
  }
  return result;
}

std::size_t graphemeCount(std::string_view text) {
  const std::vector<std::size_t> bounds = boundaries(text);
  return bounds.size() - 1;
}

std::string_view prefixGraphemes(std::string_view text, std::size_t count) {
  if (count == 0) return text.substr(0, 0);
  std::size_t clusters = 0, end = text.size();
  forEachInnerBoundary(text, [&](std::size_t at) {
    if (++clusters < count) return true;
    end = at;
    return false;
  });
  return text.substr(0, end);
}

bool isAlphabetic(char32_t c) {
  if (c < 0x80) return isASCIILetter(c);
  switch (category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
      return true;
    default:
      return inRanges(otherAlphabetic, c);
  }
}

bool isNumeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  const auto cat = category(c);
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool isDecimalDigit(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  return category(c) == UTF8PROC_CATEGORY_ND;
}

bool isLetter(char32_t c) {
  if (c < 0x80) return isASCIILetter(c);
  const auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

bool isWhitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isNewline(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isPunctuation(char32_t c) {
  const auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_PC && cat <= UTF8PROC_CATEGORY_PO;
}

bool isSymbol(char32_t c) {
  const auto cat = category(c);
  return cat >= UTF8PROC_CATEGORY_SM && cat <= UTF8PROC_CATEGORY_SO;
}

bool isUppercase(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  return category(c) == UTF8PROC_CATEGORY_LU || inRanges(otherUppercase, c);
}

bool isLowercase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  return category(c) == UTF8PROC_CATEGORY_LL || inRanges(otherLowercase, c);
}

std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (isAllASCII(text)) {
    for (char ch : text) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch);
    return out;
  }
  const std::u32string scalars = decode(text);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c == 0x3A3) {
      appendUTF8(out, isFinalSigma(scalars, i) ? 0x3C2 : 0x3C3);
      continue;
    }
    const SpecialCase* special = specialCase(c);
    if (special != nullptr && special->lower[0] != 0) {
      appendMapped(out, special->lower);
    } else {
      appendUTF8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string uppercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (isAllASCII(text)) {
    for (char ch : text) out.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
    return out;
  }
  for (char32_t c : decode(text)) {
    const SpecialCase* special = specialCase(c);
    if (special != nullptr && special->upper[0] != 0) {
      appendMapped(out, special->upper);
    } else {
      appendUTF8(out, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decodeAt(text, begin);
    if (!d.valid || !(isWhitespace(d.scalar) || isNewline(d.scalar))) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && isContinuation(static_cast<unsigned char>(text[start]))) --start;
    const Decoded d = decodeAt(text, start);
    if (!d.valid || start + d.length != end || !(isWhitespace(d.scalar) || isNewline(d.scalar))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tobrisk::Text
