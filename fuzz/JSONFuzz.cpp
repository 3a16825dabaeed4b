// libFuzzer target over the JSON reader: any bytes either parse, and then every written form reads
// back to an equal value, or fail with a JSONParseError whose offset lies inside the input.
// fuzz-sources: foundation/OrderedJSON.cpp foundation/Text.cpp foundation/Error.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/OrderedJSON.h"
#include "foundation/Text.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Every accessor on every value: none may crash, and the cheap invariants must hold.
void visit(const tobrisk::JSONValue& value) {
  using tobrisk::JSONValue;
  if (const JSONValue::Object* members = value.objectValue()) {
    for (const tobrisk::JSONMember& m : *members) {
      check(tobrisk::Text::isValidUTF8(m.key));
      check(value[m.key] != nullptr);
      visit(m.value);
    }
  } else if (const JSONValue::Array* elements = value.arrayValue()) {
    for (const JSONValue& element : *elements) visit(element);
  } else if (value.isNumber()) {
    const std::optional<std::int64_t> integer = value.integerValue();
    if (integer && value.doubleValue()) {
      check(*value.doubleValue() == static_cast<double>(*integer));
    }
    check(!value.integerValue(1, 0));
  } else if (const std::string* text = value.stringPointer()) {
    check(tobrisk::Text::isValidUTF8(*text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tobrisk::OrderedJSON::compact;
  using tobrisk::OrderedJSON::parse;
  using tobrisk::OrderedJSON::serialize;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tobrisk::JSONValue value;
  try {
    value = parse(bytes);
  } catch (const tobrisk::JSONParseError& error) {
    check(error.offset() >= 0 && static_cast<std::size_t>(error.offset()) <= size);
    return 0;
  }
  visit(value);

  const std::string pretty = serialize(value);
  const tobrisk::JSONValue again = parse(pretty);
  check(again == value);
  check(serialize(again) == pretty);
  check(parse(compact(value)) == value);

  const std::string sorted = compact(value, true, true);
  check(compact(parse(sorted), true, true) == sorted);
  return 0;
}
