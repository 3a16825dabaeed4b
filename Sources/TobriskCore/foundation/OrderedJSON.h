#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Error.h"

namespace tobrisk {

struct JSONMember;

// One JSON value. Objects keep their members in file order, duplicates included; numbers keep the
// exact text they were written with.
class JSONValue {
 public:
  enum class Kind { object, array, string, number, boolean, null };
  using Object = std::vector<JSONMember>;
  using Array = std::vector<JSONValue>;

  JSONValue();  // null
  // Separate empty forms: a defaulted vector argument of an incomplete type does not compile
  // with clang.
  static JSONValue object();
  static JSONValue object(Object members);
  static JSONValue array();
  static JSONValue array(Array elements);
  static JSONValue string(std::string text);
  static JSONValue number(std::string text);  // text as written, e.g. "1.50"
  static JSONValue boolean(bool value);
  static JSONValue null();
  // Numbers from values: integers in decimal; doubles in the shortest text that reads back to the
  // same value (std::to_chars, never the locale). Not finite doubles become null.
  static JSONValue integer(std::int64_t value);
  static JSONValue real(double value);

  Kind kind() const;
  bool isObject() const { return kind() == Kind::object; }
  bool isArray() const { return kind() == Kind::array; }
  bool isString() const { return kind() == Kind::string; }
  bool isNumber() const { return kind() == Kind::number; }
  bool isBool() const { return kind() == Kind::boolean; }
  bool isNull() const { return kind() == Kind::null; }

  // Payload access; nullptr / nullopt when the case differs.
  const Object* objectValue() const;
  Object* objectValue();
  const Array* arrayValue() const;
  Array* arrayValue();
  std::optional<std::string> stringValue() const;
  const std::string* stringPointer() const;
  std::optional<std::string> numberText() const;
  std::optional<bool> boolValue() const;
  // A number's value as a double (from_chars of its text), nullopt when not a number or out of range.
  std::optional<double> doubleValue() const;
  // A number with an exact whole value inside [min, max] ("3", "3.0", "3e2"), else nullopt. Range is
  // checked before any cast.
  std::optional<std::int64_t> integerValue(std::int64_t min = INT64_MIN,
                                           std::int64_t max = INT64_MAX) const;

  // On an object: the value of the first member with the key; nullptr when none or not an object.
  const JSONValue* operator[](std::string_view key) const;
  JSONValue* operator[](std::string_view key);

  // On an object: replace the first member with the key, remove it when value is absent, or append
  // a new member. Later duplicates are untouched. Does nothing on other cases.
  void set(std::string_view key, std::optional<JSONValue> value);

  // Structural equality; strings under canonical equivalence; numbers by text.
  friend bool operator==(const JSONValue& a, const JSONValue& b);

 private:
  struct Number {
    std::string text;
    bool operator==(const Number&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };
  std::variant<Object, Array, std::string, Number, bool, Null> value_;
};

struct JSONMember {
  std::string key;
  JSONValue value;
  friend bool operator==(const JSONMember& a, const JSONMember& b);
};

// Thrown by OrderedJSON::parse: the byte offset at which reading failed.
class JSONParseError : public Error {
 public:
  explicit JSONParseError(std::int64_t offset);
  std::int64_t offset() const { return offset_; }

 private:
  std::int64_t offset_;
};

namespace OrderedJSON {

// Nesting deeper than this fails with a JSONParseError at the opening bracket.
inline constexpr int maxDepth = 512;

JSONValue parse(std::string_view text);
// Indented form (indent unit per level, "key": value, lines ended by lineEnding), no trailing line
// ending.
std::string serialize(const JSONValue& value, std::string_view indent = "  ",
                      std::string_view lineEnding = "\n");
void write(const JSONValue& value, int level, std::string_view indent, std::string& out,
           std::string_view lineEnding = "\n");

// How a JSON text is laid out: the indentation of one level and the line ending.
struct Layout {
  std::string indent = "  ";
  std::string lineEnding = "\n";
  bool operator==(const Layout&) const = default;
};
// The layout a text already uses, so that a rewrite changes only what it must: a tab when most
// indented lines begin with one, else the most common step between the indentation of neighbouring
// lines (the smaller on a tie); CR LF when the first line ends with it. Two spaces and a line feed
// for what the text does not show (a new file, a single line).
Layout layoutOf(std::string_view text);
// The JSON string literal of a text, quotes included; slash not escaped.
std::string quote(std::string_view text);
// Compact form: no white space between tokens. When sortKeys, every object's members are written in
// ascending byte order of their keys (stable for duplicates). When escapeSlash, "/" is written "\/".
std::string compact(const JSONValue& value, bool sortKeys = false, bool escapeSlash = false);

}  // namespace OrderedJSON

}  // namespace tobrisk
