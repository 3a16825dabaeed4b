#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/OrderedJSON.h"

namespace tobrisk {
namespace {

std::int64_t errorOffset(std::string_view text) {
  try {
    OrderedJSON::parse(text);
  } catch (const JSONParseError& error) {
    return error.offset();
  }
  return -1;
}

TEST(OrderedJSON, RoundTripsItsOwnLayoutByteForByte) {
  const std::string text =
      "{\n"
      "  \"z\": 1,\n"
      "  \"a\": [\n"
      "    1.50,\n"
      "    -0,\n"
      "    {},\n"
      "    [],\n"
      "    \"t\\tq\\\"b\\\\ \\u001b é / \\n\"\n"
      "  ],\n"
      "  \"m\": {\n"
      "    \"dup\": true,\n"
      "    \"dup\": false,\n"
      "    \"n\": null,\n"
      "    \"e\": {}\n"
      "  },\n"
      "  \"big\": 123456789012345678901234567890e-3\n"
      "}";
  const JSONValue value = OrderedJSON::parse(text);
  EXPECT_EQ(OrderedJSON::serialize(value), text);
  EXPECT_EQ(OrderedJSON::parse(OrderedJSON::serialize(value)), value);
}

TEST(OrderedJSON, WritesTheDocumentedLayout) {
  const JSONValue value = JSONValue::object(
      {{"a", JSONValue::array({JSONValue::number("1"), JSONValue::number("2")})}});
  EXPECT_EQ(OrderedJSON::serialize(value), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  std::string out = "x";
  OrderedJSON::write(value, 1, "\t", out);
  EXPECT_EQ(out, "x{\n\t\t\"a\": [\n\t\t\t1,\n\t\t\t2\n\t\t]\n\t}");
  EXPECT_EQ(OrderedJSON::serialize(JSONValue::object({{"e", JSONValue::object()}})),
            "{\n  \"e\": {}\n}");
}

TEST(OrderedJSON, WritesLinesWithTheLineEndingGiven) {
  const JSONValue value = OrderedJSON::parse(R"({"a": [1, {}], "b": {"c": "x\r\ny"}})");
  EXPECT_EQ(OrderedJSON::serialize(value, "\t", "\r\n"),
            "{\r\n\t\"a\": [\r\n\t\t1,\r\n\t\t{}\r\n\t],\r\n\t\"b\": {\r\n"
            "\t\t\"c\": \"x\\r\\ny\"\r\n\t}\r\n}");
}

// The layout a rewrite keeps: found from the lines, not from the first one alone.
TEST(OrderedJSON, LayoutOfATextIsItsIndentationStepAndLineEnding) {
  struct Case {
    std::string_view name, text, indent, lineEnding;
  };
  const Case cases[] = {
      {"one space", "{\n \"a\": {\n  \"b\": 1\n }\n}\n", " ", "\n"},
      {"four spaces", "{\n    \"a\": [\n        1\n    ]\n}", "    ", "\n"},
      {"tabs", "{\n\t\"a\": {\n\t\t\"b\": 1\n\t}\n}\n", "\t", "\n"},
      {"CR LF", "{\r\n  \"a\": {\r\n    \"b\": 1\r\n  }\r\n}\r\n", "  ", "\r\n"},
      {"tabs and CR LF", "{\r\n\t\"a\": 1\r\n}", "\t", "\r\n"},
      {"aligned continuation is no level",
       "{\n  \"a\": [1,\n        2],\n  \"b\": {\n    \"c\": 1\n  }\n}\n", "  ", "\n"},
      {"blank lines say nothing", "{\n\n   \n   \"a\": 1,\n\t\n   \"b\": 2\n}\n", "   ", "\n"},
      {"a tie takes the smaller step", "{\n  \"a\": 1,\n\"b\":\n    2\n}\n", "  ", "\n"},
      {"one line", "{\"a\": 1}\n", "  ", "\n"},
      {"empty", "", "  ", "\n"},
      {"only alignment past any level", "{\"a\":\n                                 1}", "  ", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderedJSON::Layout layout = OrderedJSON::layoutOf(c.text);
    EXPECT_EQ(layout.indent, c.indent);
    EXPECT_EQ(layout.lineEnding, c.lineEnding);
  }
}

TEST(OrderedJSON, KeepsOrderAndDuplicates) {
  JSONValue value = OrderedJSON::parse(R"({"z":1,"a":2,"m":3,"a":4})");
  const auto& members = *value.objectValue();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].key, "z");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "m");
  EXPECT_EQ(*value["a"]->numberText(), "2");

  value.set("a", JSONValue::number("5"));
  EXPECT_EQ(OrderedJSON::compact(value), R"({"z":1,"a":5,"m":3,"a":4})");
  value.set("a", std::nullopt);
  EXPECT_EQ(OrderedJSON::compact(value), R"({"z":1,"m":3,"a":4})");
  value.set("new", JSONValue::boolean(true));
  EXPECT_EQ(OrderedJSON::compact(value), R"({"z":1,"m":3,"a":4,"new":true})");
  value.set("absent", std::nullopt);
  EXPECT_EQ(value.objectValue()->size(), 4u);
}

TEST(OrderedJSON, SetAndSubscriptOnlyActOnObjects) {
  JSONValue array = JSONValue::array({JSONValue::null()});
  array.set("k", JSONValue::null());
  EXPECT_EQ(array, JSONValue::array({JSONValue::null()}));
  JSONValue text = JSONValue::string("s");
  text.set("k", JSONValue::null());
  EXPECT_EQ(text, JSONValue::string("s"));
  EXPECT_EQ(text["k"], nullptr);

  JSONValue empty = JSONValue::object();
  empty.set("k", JSONValue::string("v"));
  EXPECT_EQ(OrderedJSON::compact(empty), R"({"k":"v"})");
}

TEST(OrderedJSON, KeysAndStringsCompareUnderCanonicalEquivalence) {
  const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
  EXPECT_EQ(JSONValue::string(composed), JSONValue::string(decomposed));
  EXPECT_NE(JSONValue::string("a"), JSONValue::string("b"));
  EXPECT_NE(JSONValue::number("1"), JSONValue::number("1.0"));
  EXPECT_NE(JSONValue::string("1"), JSONValue::number("1"));

  JSONValue value = JSONValue::object({{decomposed, JSONValue::number("1")}});
  ASSERT_NE(value[composed], nullptr);
  value.set(composed, JSONValue::number("2"));
  ASSERT_EQ(value.objectValue()->size(), 1u);
  EXPECT_EQ(value.objectValue()->front().key, decomposed);  // the key stays as written
  EXPECT_EQ(*value[decomposed]->numberText(), "2");
  // The Kelvin sign normalises to K: a plain ASCII key still finds it.
  EXPECT_NE(JSONValue::object({{"\xE2\x84\xAA", JSONValue()}})["K"], nullptr);
  const JSONValue kelvin = JSONValue::object({{"Ke", JSONValue::number("1")},
                                              {"\xE2\x84\xAA" "ey", JSONValue::number("2")},
                                              {"Key", JSONValue::number("3")}});
  EXPECT_EQ(*kelvin["Key"]->numberText(), "2");  // the first member that is the key wins
}

TEST(OrderedJSON, NumbersKeepTheirText) {
  for (std::string_view text :
       {"1.50", "1e3", "-0", "00012", "+5", ".5", "5.", "1E+2", "-1.5e-7"}) {
    SCOPED_TRACE(text);
    const JSONValue value = OrderedJSON::parse(text);
    EXPECT_EQ(value.numberText(), std::string(text));
    EXPECT_EQ(OrderedJSON::serialize(value), text);
  }
}

TEST(OrderedJSON, ErrorOffsets) {
  struct Case {
    std::string_view text;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"", 0},                    // empty input: at the end
      {"  \n\t ", 5},             // only white space: at its end
      {"1 2", 2},                 // second value: at its first byte
      {"\xEF\xBB\xBF{}", 0},      // no byte-order mark skipped
      {"{\"a\":1,}", 7},          // trailing comma in an object: where a quote was wanted
      {"[1,]", 3},                // trailing comma in an array: "]" read as a value
      {"{a:1}", 1},               // unquoted key: its first byte
      {"{\"a\" 1}", 5},           // missing colon
      {"{\"a\":1 \"b\":2}", 7},   // missing comma
      {"{\"a\":1", 6},            // unterminated object: at the end
      {"[1", 2},                  // unterminated array
      {"[1 2]", 3},               // array missing comma
      {"{", 1},                   // key expected at the end
      {"{\"a\":", 5},             // value expected at the end
      {"tru", 0},                 // broken literals: at the first letter
      {" nul", 1},                // |
      {"falsy", 0},               // |
      {"trueX", 4},               // trailing content after a literal
      {"1.5.2", 5},               // numbers: at the byte after the run
      {"1e", 2},                  // |
      {"-", 1},                   // |
      {".", 1},                   // |
      {"1e+", 3},                 // |
      {"--1", 3},                 // |
      {"[1x]", 2},                // the run stops before x; x is then not a comma
      {"x", 0},                   // empty run: at the current byte
      {"\"abc", 4},               // unterminated string: at the end
      {"\"a\\x\"", 4},            // unknown escape: the byte after its character
      {"\"a\\", 3},               // backslash at the end
      {"\"\\u12\"", 3},           // bad \u: at the first of the four
      {"\"\\u12", 3},             // fewer than four left
      {"\"\\u12G4\"", 3},         // |
      {"\"\\uD83D\\uZZZZ\"", 9},  // a broken partner is read (and fails) on its own
      {"\"\xC3\"", 3},            // invalid UTF-8 in a string: after the closing quote
      {"\"a\xFF\" ", 4},          // |
      {"\xFF", 0},                // invalid UTF-8 outside a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(errorOffset(c.text), c.offset);
  }
}

TEST(OrderedJSON, ErrorDescription) {
  try {
    OrderedJSON::parse("[1,]");
    FAIL() << "parsed";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Invalid JSON near byte 3");
  }
}

TEST(OrderedJSON, DecodesEscapesAndSurrogates) {
  struct Case {
    std::string_view json, text;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D")", "\xEF\xBF\xBD"},
      {R"("\uD83D\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
      {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"raw\ttab\x01\"", "raw\ttab\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(OrderedJSON::parse(c.json).stringValue(), std::string(c.text));
  }
}

TEST(OrderedJSON, QuoteEscapesOnlyWhatItMust) {
  EXPECT_EQ(OrderedJSON::quote("q\"b\\n\n\x1B\xC3\xA9/\x7F"),
            "\"q\\\"b\\\\n\\n\\u001b\xC3\xA9/\x7F\"");
  EXPECT_EQ(OrderedJSON::quote("\b\t\f\r\x01\x1F"), R"("\b\t\f\r\u0001\u001f")");
  EXPECT_EQ(OrderedJSON::quote(std::string_view("\0", 1)), R"("\u0000")");
  // A raw tab read from a file is written back escaped.
  EXPECT_EQ(OrderedJSON::serialize(OrderedJSON::parse("\"a\tb\"")), R"("a\tb")");
  // Ill-formed bytes in a value made in code never produce invalid JSON.
  EXPECT_EQ(OrderedJSON::quote("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

TEST(OrderedJSON, CompactSortsKeysStablyAndCanEscapeSlash) {
  const JSONValue value = OrderedJSON::parse(
      R"({"b": {"y": 1, "x": [ {"d": 1, "c": 2} ]}, "a": "p/q", "B": 0, "a": 2, "é": 3})");
  EXPECT_EQ(OrderedJSON::compact(value),
            R"({"b":{"y":1,"x":[{"d":1,"c":2}]},"a":"p/q","B":0,"a":2,"é":3})");
  EXPECT_EQ(OrderedJSON::compact(value, true, true),
            R"({"B":0,"a":"p\/q","a":2,"b":{"x":[{"c":2,"d":1}],"y":1},"é":3})");
  EXPECT_EQ(OrderedJSON::compact(JSONValue::array()), "[]");
  EXPECT_EQ(OrderedJSON::compact(JSONValue::object()), "{}");
}

TEST(OrderedJSON, NestingLimit) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_NO_THROW(OrderedJSON::parse(nested(OrderedJSON::maxDepth)));
  EXPECT_EQ(errorOffset(nested(OrderedJSON::maxDepth + 1)), OrderedJSON::maxDepth);
  // Far past the limit (objects and arrays mixed) fails the same way instead of overflowing.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += i % 2 ? "[" : "{\"k\":";
  EXPECT_EQ(errorOffset(deep), 5 * 256 + 256);
}

TEST(JSONValue, IntegerValueIsExactAndRangeChecked) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"3", 3},
      {"3.0", 3},
      {"3e2", 300},
      {"30e-1", 3},
      {"-0", 0},
      {"0.000e99999999999999999999", 0},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"9007199254740993", 9007199254740993},  // not representable as a double
      {"1e19", std::nullopt},
      {"1e400", std::nullopt},
      {"3.5", std::nullopt},
      {"1e-1", std::nullopt},
      {"1e-99999999999999999999", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JSONValue::number(std::string(c.text)).integerValue(), c.value);
  }
  EXPECT_EQ(JSONValue::number("5").integerValue(0, 4), std::nullopt);
  EXPECT_EQ(JSONValue::number("-1").integerValue(0), std::nullopt);
  EXPECT_EQ(JSONValue::number("4").integerValue(0, 4), 4);
  EXPECT_EQ(JSONValue::string("3").integerValue(), std::nullopt);
}

TEST(JSONValue, NumbersFromValues) {
  EXPECT_EQ(JSONValue::integer(INT64_MIN).numberText(), "-9223372036854775808");
  EXPECT_EQ(JSONValue::real(1712345678.123456).numberText(), "1712345678.123456");
  EXPECT_EQ(JSONValue::real(0.1).numberText(), "0.1");
  EXPECT_EQ(JSONValue::real(-0.0).numberText(), "-0");
  EXPECT_TRUE(JSONValue::real(std::nan("")).isNull());
  EXPECT_TRUE(JSONValue::real(std::numeric_limits<double>::infinity()).isNull());
  for (double d : {0.1 + 0.2, 5e-324, 1.7976931348623157e308, 1e21, 123.0}) {
    SCOPED_TRACE(d);
    const JSONValue value = JSONValue::real(d);
    EXPECT_EQ(value.doubleValue(), d);
    EXPECT_EQ(OrderedJSON::parse(OrderedJSON::compact(value)), value);
  }
  EXPECT_EQ(JSONValue::number("+2.5").doubleValue(), 2.5);
  EXPECT_EQ(JSONValue::number(".5").doubleValue(), 0.5);
  EXPECT_EQ(JSONValue::number("1e999").doubleValue(), std::nullopt);
  EXPECT_EQ(JSONValue::number("inf").doubleValue(), std::nullopt);
  EXPECT_EQ(JSONValue::boolean(true).doubleValue(), std::nullopt);
}

}  // namespace
}  // namespace tobrisk
