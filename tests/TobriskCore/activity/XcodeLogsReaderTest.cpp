#include <gtest/gtest.h>

#include "TestSupport.h"
#include "activity/XcodeActivity.h"
#include "activity/XcodeLogsReader.h"

namespace tobrisk {
namespace {

std::string fixturePath(const std::string& name) {
  return std::string(TOBRISK_TEST_DATA) + "/parsers/" + name;
}

TEST(XcodeLogsReader, XMLAndBinaryManifestsGiveTheSameRuns) {
  const auto xml = XcodeLogs::readManifest(fixturePath("LogStoreManifest.xml.plist"));
  const auto binary = XcodeLogs::readManifest(fixturePath("LogStoreManifest.binary.plist"));
  ASSERT_TRUE(xml);
  ASSERT_TRUE(binary);
  EXPECT_EQ(*xml, *binary);
  // A date where a number belongs is no number: that entry, and the Clean log, give no run.
  const std::vector<XcodeActivity> expected = {
      {"7C1E2B0A-5D6F-4E3A-9B8C-1A2B3C4D5E6F", XcodeActivity::Kind::build, "Shop",
       770000000.5 + XcodeLogs::referenceDate, 770000012.25 + XcodeLogs::referenceDate, "W", 0, 2,
       0},
      {"9F8E7D6C-5B4A-4392-8170-FEDCBA987654", XcodeActivity::Kind::test, "ShopTests",
       770000100 + XcodeLogs::referenceDate, 770000103 + XcodeLogs::referenceDate, "F", 0, 0, 2},
  };
  EXPECT_EQ(XcodeLogs::activities(*xml), expected);
  EXPECT_EQ(XcodeLogs::activities(*binary), expected);
}

TEST(XcodeLogsReader, PropertyListTypesAsJSON) {
  const auto value = XcodeLogs::decodePropertyList(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>z</key><integer>-3</integer>
  <key>a</key><array><real>1.5</real><true/><false/><string>caf&#233;</string></array>
  <key>d</key><data>AAE=</data>
  <key>t</key><date>2001-01-01T00:00:00Z</date>
  <key>e</key><dict/>
</dict></plist>)");
  ASSERT_TRUE(value);
  EXPECT_EQ(OrderedJSON::compact(*value),
            R"({"z":-3,"a":[1.5,true,false,"café"],"d":null,"t":null,"e":{}})");
}

TEST(XcodeLogsReader, UnreadableInputGivesNothing) {
  const std::string binary = test::readFile(fixturePath("LogStoreManifest.binary.plist"));
  const std::string xml = test::readFile(fixturePath("LogStoreManifest.xml.plist"));
  const std::string cases[] = {
      "",
      "not a property list",
      "bplist00",
      binary.substr(0, binary.size() / 2),
      binary.substr(0, binary.size() - 10),
      xml.substr(0, xml.size() / 2),
      "\xff\xfe\x00garbage",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 20)));
    const auto value = XcodeLogs::decodePropertyList(bytes);
    // Whatever a damaged file decodes to, it never yields runs that are not in it.
    if (value) {
      EXPECT_LE(XcodeLogs::activities(*value).size(), 2u);
    }
  }
  EXPECT_EQ(XcodeLogs::decodePropertyList(""), std::nullopt);
  EXPECT_EQ(XcodeLogs::readManifest(fixturePath("missing.plist")), std::nullopt);
  test::ScopedTempDir tmp;
  EXPECT_EQ(XcodeLogs::readManifest(tmp.path()), std::nullopt);  // a folder
}

// A binary property list of arrays (each a list of object numbers) and, for an empty list, the
// string "x"; object 0 is the root. Offsets and references are 4 bytes wide.
std::string binaryPlist(const std::vector<std::vector<std::uint32_t>>& objects) {
  auto bigEndian = [](std::string& out, std::uint64_t value, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (const auto& refs : objects) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    if (refs.empty()) {
      out += "\x51x";
      continue;
    }
    out += "\xAF\x12";
    bigEndian(out, refs.size(), 4);
    for (std::uint32_t ref : refs) bigEndian(out, ref, 4);
  }
  const std::uint64_t table = out.size();
  for (std::uint32_t offset : offsets) bigEndian(out, offset, 4);
  out += std::string(6, '\0');
  out += '\x04';
  out += '\x04';
  bigEndian(out, objects.size(), 8);
  bigEndian(out, 0, 8);
  bigEndian(out, table, 8);
  return out;
}

TEST(XcodeLogsReader, ShapesThatWouldOverwhelmTheParserAreRefused) {
  // A small list decodes, so the builder writes what libplist reads.
  const auto small = XcodeLogs::decodePropertyList(binaryPlist({{1, 1}, {}}));
  ASSERT_TRUE(small);
  EXPECT_EQ(OrderedJSON::compact(*small), R"(["x","x"])");

  std::vector<std::vector<std::uint32_t>> chain;
  for (std::uint32_t i = 0; i < 100'000; ++i) chain.push_back({i + 1});
  chain.push_back({});
  EXPECT_EQ(XcodeLogs::decodePropertyList(binaryPlist(chain)), std::nullopt);

  // Each array refers twice to the next: 2^40 nodes once expanded.
  std::vector<std::vector<std::uint32_t>> doubling;
  for (std::uint32_t i = 0; i < 40; ++i) doubling.push_back({i + 1, i + 1});
  doubling.push_back({});
  EXPECT_EQ(XcodeLogs::decodePropertyList(binaryPlist(doubling)), std::nullopt);

  EXPECT_EQ(XcodeLogs::decodePropertyList(binaryPlist({{1}, {0}})), std::nullopt);  // a cycle
  EXPECT_EQ(XcodeLogs::decodePropertyList(binaryPlist({{7}})), std::nullopt);  // no such object
  std::string cut = binaryPlist({{1, 1}, {}});
  cut[cut.size() - 1] = '\x7f';  // offset table past the end
  EXPECT_EQ(XcodeLogs::decodePropertyList(cut), std::nullopt);

  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 200'000; ++i) deep += "<array>";
  for (int i = 0; i < 200'000; ++i) deep += "</array>";
  deep += "</plist>";
  EXPECT_EQ(XcodeLogs::decodePropertyList(deep), std::nullopt);
  // Closing tags inside a comment do not make room for more nesting.
  std::string sneaky = "<plist version=\"1.0\"><!--";
  for (int i = 0; i < 600; ++i) sneaky += "</array>";
  sneaky += "-->";
  for (int i = 0; i < 600; ++i) sneaky += "<array>";
  for (int i = 0; i < 600; ++i) sneaky += "</array>";
  sneaky += "</plist>";
  EXPECT_EQ(XcodeLogs::decodePropertyList(sneaky), std::nullopt);
  // Empty forms and ordinary nesting are fine.
  const auto flat = XcodeLogs::decodePropertyList(
      "<plist version=\"1.0\"><array><dict/><array /><array><dict></dict></array></array></plist>");
  ASSERT_TRUE(flat);
  EXPECT_EQ(OrderedJSON::compact(*flat), "[{},[],[{}]]");
}

}  // namespace
}  // namespace tobrisk
