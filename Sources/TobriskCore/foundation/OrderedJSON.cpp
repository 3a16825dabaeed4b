#include "foundation/OrderedJSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/Text.h"

namespace tobrisk {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The pieces of a decimal number: [sign] digits [. digits] [e|E [sign] digits], with at least one
// digit in the mantissa. Views into the text.
struct NumberParts {
  bool negative = false;
  std::string_view integer, fraction, exponentDigits;
  bool exponentNegative = false;
};

std::optional<NumberParts> splitNumber(std::string_view text) {
  NumberParts parts;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  parts.integer = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  if (parts.integer.empty() && parts.fraction.empty()) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      parts.exponentNegative = text[i] == '-';
      ++i;
    }
    start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    parts.exponentDigits = text.substr(start, i - start);
    if (parts.exponentDigits.empty()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return parts;
}

bool isWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JSONValue parseDocument() {
    skipWhitespace();
    JSONValue value = readValue(0);
    skipWhitespace();
    if (!atEnd()) fail(pos_);
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;

  [[noreturn]] static void fail(std::size_t offset) {
    throw JSONParseError(static_cast<std::int64_t>(offset));
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  unsigned char current() const { return static_cast<unsigned char>(text_[pos_]); }
  void skipWhitespace() {
    while (!atEnd() && isWhitespace(current())) ++pos_;
  }

  JSONValue readValue(int depth) {
    if (atEnd()) fail(pos_);
    switch (current()) {
      case '"':
        return JSONValue::string(readString());
      case '[':
        return readArray(depth + 1);
      case '{':
        return readObject(depth + 1);
      case 't':
        readLiteral("true");
        return JSONValue::boolean(true);
      case 'f':
        readLiteral("false");
        return JSONValue::boolean(false);
      case 'n':
        readLiteral("null");
        return JSONValue::null();
      default:
        return readNumber();
    }
  }

  void readLiteral(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) fail(pos_);
    pos_ += word.size();
  }

  JSONValue readObject(int depth) {
    if (depth > OrderedJSON::maxDepth) fail(pos_);
    ++pos_;
    skipWhitespace();
    JSONValue::Object members;
    if (!atEnd() && current() == '}') {
      ++pos_;
      return JSONValue::object(std::move(members));
    }
    for (;;) {
      if (atEnd() || current() != '"') fail(pos_);
      std::string key = readString();
      skipWhitespace();
      if (atEnd() || current() != ':') fail(pos_);
      ++pos_;
      skipWhitespace();
      JSONValue value = readValue(depth);
      members.push_back(JSONMember{std::move(key), std::move(value)});
      skipWhitespace();
      if (atEnd()) fail(pos_);
      if (current() == ',') {
        ++pos_;
        skipWhitespace();
        continue;
      }
      if (current() == '}') {
        ++pos_;
        return JSONValue::object(std::move(members));
      }
      fail(pos_);
    }
  }

  JSONValue readArray(int depth) {
    if (depth > OrderedJSON::maxDepth) fail(pos_);
    ++pos_;
    skipWhitespace();
    JSONValue::Array elements;
    if (!atEnd() && current() == ']') {
      ++pos_;
      return JSONValue::array(std::move(elements));
    }
    for (;;) {
      skipWhitespace();
      elements.push_back(readValue(depth));
      skipWhitespace();
      if (atEnd()) fail(pos_);
      if (current() == ',') {
        ++pos_;
        continue;
      }
      if (current() == ']') {
        ++pos_;
        return JSONValue::array(std::move(elements));
      }
      fail(pos_);
    }
  }

  // Four hex digits at pos_, or -1 (pos_ unchanged).
  int readHex4(std::size_t at) const {
    if (text_.size() - at < 4) return -1;
    int value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int digit = hexValue(static_cast<unsigned char>(text_[at + k]));
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  std::string readString() {
    ++pos_;
    std::string out;
    for (;;) {
      // Copy the run of plain bytes in one go.
      const std::size_t runStart = pos_;
      while (!atEnd() && current() != '"' && current() != '\\') ++pos_;
      out.append(text_.substr(runStart, pos_ - runStart));
      if (atEnd()) fail(pos_);
      if (current() == '"') {
        ++pos_;
        if (!Text::isValidUTF8(out)) fail(pos_);
        return out;
      }
      ++pos_;  // the backslash
      if (atEnd()) fail(pos_);
      const unsigned char escape = current();
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          const std::size_t digits = pos_ + 1;
          const int unit = readHex4(digits);
          if (unit < 0) fail(digits);
          pos_ = digits + 4;
          char32_t scalar = static_cast<char32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            int low = -1;
            if (text_.size() - pos_ >= 6 && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
              low = readHex4(pos_ + 2);
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
              scalar = 0x10000 + (static_cast<char32_t>(unit) - 0xD800) * 0x400 +
                       (static_cast<char32_t>(low) - 0xDC00);
              pos_ += 6;
            } else {
              scalar = 0xFFFD;
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            scalar = 0xFFFD;
          }
          Text::appendUTF8(out, scalar);
          continue;  // pos_ already past the escape
        }
        default:
          fail(pos_ + 1);
      }
      ++pos_;
    }
  }

  JSONValue readNumber() {
    const std::size_t start = pos_;
    while (!atEnd()) {
      const unsigned char c = current();
      if (!(isDigit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' ||
            c == 'E')) {
        break;
      }
      ++pos_;
    }
    if (pos_ == start) fail(pos_);
    std::string_view run = text_.substr(start, pos_ - start);
    if (!splitNumber(run)) fail(pos_);
    return JSONValue::number(std::string(run));
  }
};

bool textEqual(const std::string& a, const std::string& b) { return Text::canonicallyEqual(a, b); }

// Compares member keys with one key under canonical equivalence, normalising that key only once.
class KeyMatcher {
 public:
  explicit KeyMatcher(std::string_view key)
      : key_(key),
        nfcKey_(Text::nfc(key)),
        keyIsPlain_(nfcKey_ == key_),
        keyIsASCII_(Text::isASCII(key)) {}
  bool operator()(const std::string& candidate) const {
    if (candidate == key_) return true;
    // Another text that NFC makes ASCII has a scalar outside ASCII (two bytes or more) for each of
    // its non-ASCII ones, none of which becomes more than one ASCII scalar: it is longer.
    if (keyIsASCII_ && candidate.size() <= key_.size()) return false;
    if (keyIsPlain_ && Text::isNFCQuick(candidate)) return false;
    return Text::nfc(candidate) == nfcKey_;
  }

 private:
  std::string_view key_;
  std::string nfcKey_;
  bool keyIsPlain_;
  bool keyIsASCII_;
};

// Appends the quoted form of text; ill-formed bytes are written as U+FFFD so the output is always
// valid JSON.
void appendQuoted(std::string& out, std::string_view text, bool escapeSlash) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Text::Decoded d = Text::decodeAt(text, i);
      if (d.valid) {
        out.append(text.substr(i, d.length));
      } else {
        out.append("\xEF\xBF\xBD");
      }
      i += d.length;
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '/':
        if (escapeSlash) {
          out.append("\\/");
        } else {
          out.push_back('/');
        }
        break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void appendIndent(std::string& out, std::string_view indent, int times) {
  for (int k = 0; k < times; ++k) out.append(indent);
}

void writeCompact(const JSONValue& value, bool sortKeys, bool escapeSlash, std::string& out) {
  switch (value.kind()) {
    case JSONValue::Kind::object: {
      const JSONValue::Object& members = *value.objectValue();
      std::vector<const JSONMember*> order;
      order.reserve(members.size());
      for (const JSONMember& m : members) order.push_back(&m);
      if (sortKeys) {
        std::stable_sort(order.begin(), order.end(),
                         [](const JSONMember* a, const JSONMember* b) { return a->key < b->key; });
      }
      out.push_back('{');
      bool first = true;
      for (const JSONMember* m : order) {
        if (!first) out.push_back(',');
        first = false;
        appendQuoted(out, m->key, escapeSlash);
        out.push_back(':');
        writeCompact(m->value, sortKeys, escapeSlash, out);
      }
      out.push_back('}');
      return;
    }
    case JSONValue::Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const JSONValue& element : *value.arrayValue()) {
        if (!first) out.push_back(',');
        first = false;
        writeCompact(element, sortKeys, escapeSlash, out);
      }
      out.push_back(']');
      return;
    }
    case JSONValue::Kind::string:
      appendQuoted(out, *value.stringPointer(), escapeSlash);
      return;
    default:
      OrderedJSON::write(value, 0, "", out);
  }
}

}  // namespace

JSONValue::JSONValue() : value_(Null{}) {}

JSONValue JSONValue::object() { return object(Object()); }

JSONValue JSONValue::array() { return array(Array()); }

JSONValue JSONValue::object(Object members) {
  JSONValue v;
  v.value_ = std::move(members);
  return v;
}

JSONValue JSONValue::array(Array elements) {
  JSONValue v;
  v.value_ = std::move(elements);
  return v;
}

JSONValue JSONValue::string(std::string text) {
  JSONValue v;
  v.value_ = std::move(text);
  return v;
}

JSONValue JSONValue::number(std::string text) {
  JSONValue v;
  v.value_ = Number{std::move(text)};
  return v;
}

JSONValue JSONValue::boolean(bool value) {
  JSONValue v;
  v.value_ = value;
  return v;
}

JSONValue JSONValue::null() { return JSONValue(); }

JSONValue JSONValue::integer(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return number(std::string(buffer, result.ptr));
}

JSONValue JSONValue::real(double value) {
  if (!std::isfinite(value)) return null();
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return number(std::string(buffer, result.ptr));
}

JSONValue::Kind JSONValue::kind() const {
  switch (value_.index()) {
    case 0:
      return Kind::object;
    case 1:
      return Kind::array;
    case 2:
      return Kind::string;
    case 3:
      return Kind::number;
    case 4:
      return Kind::boolean;
    default:
      return Kind::null;
  }
}

const JSONValue::Object* JSONValue::objectValue() const { return std::get_if<Object>(&value_); }
JSONValue::Object* JSONValue::objectValue() { return std::get_if<Object>(&value_); }
const JSONValue::Array* JSONValue::arrayValue() const { return std::get_if<Array>(&value_); }
JSONValue::Array* JSONValue::arrayValue() { return std::get_if<Array>(&value_); }

std::optional<std::string> JSONValue::stringValue() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::nullopt;
}

const std::string* JSONValue::stringPointer() const { return std::get_if<std::string>(&value_); }

std::optional<std::string> JSONValue::numberText() const {
  if (const auto* n = std::get_if<Number>(&value_)) return n->text;
  return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
  const auto* n = std::get_if<Number>(&value_);
  if (n == nullptr || !splitNumber(n->text)) return std::nullopt;
  // from_chars takes no leading plus sign.
  std::string_view text = n->text;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> JSONValue::integerValue(std::int64_t min, std::int64_t max) const {
  const auto* n = std::get_if<Number>(&value_);
  if (n == nullptr) return std::nullopt;
  const std::optional<NumberParts> parts = splitNumber(n->text);
  if (!parts) return std::nullopt;

  // Exact decimal arithmetic: value = digits x 10^scale, no floating point involved.
  std::string digits;
  digits.reserve(parts->integer.size() + parts->fraction.size());
  digits.append(parts->integer);
  digits.append(parts->fraction);
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  std::uint64_t magnitude = 0;
  if (firstNonZero != std::string::npos) {
    std::int64_t exponent = 0;
    for (char c : parts->exponentDigits) {
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000);
    }
    if (parts->exponentNegative) exponent = -exponent;
    std::size_t last = digits.find_last_not_of('0');
    const auto trailingZeros = static_cast<std::int64_t>(digits.size() - 1 - last);
    const std::string_view significant =
        std::string_view(digits).substr(firstNonZero, last + 1 - firstNonZero);
    const std::int64_t scale =
        exponent - static_cast<std::int64_t>(parts->fraction.size()) + trailingZeros;
    if (scale < 0) return std::nullopt;  // not a whole number
    // INT64 magnitudes have at most 19 digits.
    if (static_cast<std::int64_t>(significant.size()) + scale > 19) return std::nullopt;
    for (char c : significant) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    for (std::int64_t k = 0; k < scale; ++k) magnitude *= 10;
  }
  constexpr std::uint64_t maxMagnitude = std::uint64_t{1} << 63;
  std::int64_t value;
  if (parts->negative) {
    if (magnitude > maxMagnitude) return std::nullopt;
    value = magnitude == maxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude >= maxMagnitude) return std::nullopt;
    value = static_cast<std::int64_t>(magnitude);
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
  const Object* members = objectValue();
  if (members == nullptr) return nullptr;
  const KeyMatcher matches(key);
  for (const JSONMember& m : *members) {
    if (matches(m.key)) return &m.value;
  }
  return nullptr;
}

JSONValue* JSONValue::operator[](std::string_view key) {
  return const_cast<JSONValue*>(std::as_const(*this)[key]);
}

void JSONValue::set(std::string_view key, std::optional<JSONValue> value) {
  Object* members = objectValue();
  if (members == nullptr) return;
  const KeyMatcher matches(key);
  auto it = std::find_if(members->begin(), members->end(),
                         [&](const JSONMember& m) { return matches(m.key); });
  if (it != members->end()) {
    if (value) {
      it->value = std::move(*value);
    } else {
      members->erase(it);
    }
  } else if (value) {
    members->push_back(JSONMember{std::string(key), std::move(*value)});
  }
}

bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.value_.index() != b.value_.index()) return false;
  if (const auto* s = std::get_if<std::string>(&a.value_)) {
    return textEqual(*s, std::get<std::string>(b.value_));
  }
  return a.value_ == b.value_;
}

bool operator==(const JSONMember& a, const JSONMember& b) {
  return textEqual(a.key, b.key) && a.value == b.value;
}

JSONParseError::JSONParseError(std::int64_t offset)
    : Error("Invalid JSON near byte " + std::to_string(offset)), offset_(offset) {}

namespace OrderedJSON {

JSONValue parse(std::string_view text) { return Parser(text).parseDocument(); }

std::string serialize(const JSONValue& value, std::string_view indent,
                      std::string_view lineEnding) {
  std::string out;
  write(value, 0, indent, out, lineEnding);
  return out;
}

void write(const JSONValue& value, int level, std::string_view indent, std::string& out,
           std::string_view lineEnding) {
  switch (value.kind()) {
    case JSONValue::Kind::null:
      out.append("null");
      return;
    case JSONValue::Kind::boolean:
      out.append(*value.boolValue() ? "true" : "false");
      return;
    case JSONValue::Kind::number:
      out.append(*value.numberText());
      return;
    case JSONValue::Kind::string:
      appendQuoted(out, *value.stringPointer(), false);
      return;
    case JSONValue::Kind::object: {
      const JSONValue::Object& members = *value.objectValue();
      if (members.empty()) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      out.append(lineEnding);
      for (std::size_t k = 0; k < members.size(); ++k) {
        appendIndent(out, indent, level + 1);
        appendQuoted(out, members[k].key, false);
        out.append(": ");
        write(members[k].value, level + 1, indent, out, lineEnding);
        if (k + 1 < members.size()) out.push_back(',');
        out.append(lineEnding);
      }
      appendIndent(out, indent, level);
      out.push_back('}');
      return;
    }
    case JSONValue::Kind::array: {
      const JSONValue::Array& elements = *value.arrayValue();
      if (elements.empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      out.append(lineEnding);
      for (std::size_t k = 0; k < elements.size(); ++k) {
        appendIndent(out, indent, level + 1);
        write(elements[k], level + 1, indent, out, lineEnding);
        if (k + 1 < elements.size()) out.push_back(',');
        out.append(lineEnding);
      }
      appendIndent(out, indent, level);
      out.push_back(']');
      return;
    }
  }
}

Layout layoutOf(std::string_view text) {
  Layout layout;
  const std::size_t firstEnd = text.find('\n');
  if (firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r') {
    layout.lineEnding = "\r\n";
  }
  std::size_t tabLines = 0, spaceLines = 0;
  // Steps wider than this are alignment, not a level.
  constexpr std::size_t widestStep = 16;
  std::size_t stepCounts[widestStep + 1] = {};
  std::size_t previous = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t width = line.find_first_not_of(" \t");
    // Blank lines say nothing about indentation.
    if (width == std::string_view::npos || line[width] == '\r') continue;
    if (line[0] == '\t') {
      ++tabLines;
      continue;
    }
    const std::size_t spaces = line.find_first_not_of(' ');
    if (spaces > 0) ++spaceLines;
    if (spaces > previous && spaces - previous <= widestStep) ++stepCounts[spaces - previous];
    previous = spaces;
  }
  if (tabLines > spaceLines) {
    layout.indent = "\t";
    return layout;
  }
  std::size_t best = 0;
  for (std::size_t step = 1; step <= widestStep; ++step) {
    if (stepCounts[step] > stepCounts[best]) best = step;
  }
  if (best > 0) layout.indent.assign(best, ' ');
  return layout;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuoted(out, text, false);
  return out;
}

std::string compact(const JSONValue& value, bool sortKeys, bool escapeSlash) {
  std::string out;
  writeCompact(value, sortKeys, escapeSlash, out);
  return out;
}

}  // namespace OrderedJSON

}  // namespace tobrisk
