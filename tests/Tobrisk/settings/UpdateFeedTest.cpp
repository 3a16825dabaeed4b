#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSigningKey.h"
#include "TestSupport.h"
#include "settings/UpdateFeed.h"

namespace tobrisk {
namespace {

namespace fs = std::filesystem;

std::string fixture() {
  return test::readFile(fs::path(TOBRISK_TEST_DATA) / "updates/appcast.xml");
}

TEST(UpdateFeed, ReadsEveryUsableItemWithItsFields) {
  std::vector<FeedItem> items = UpdateFeed::parse(fixture());
  ASSERT_EQ(items.size(), 4u);

  const FeedItem& first = items[0];
  EXPECT_EQ(first.version, "1.2.0");
  EXPECT_EQ(first.displayVersion, "1.2");
  EXPECT_EQ(first.description, "<ul><li>Faster island</li><li>Fewer wake-ups</li></ul>");
  ASSERT_TRUE(first.date.has_value());
  EXPECT_DOUBLE_EQ(*first.date, 1796119200.0);
  EXPECT_EQ(first.downloadURL, "https://updates.example.com/Tobrisk-1.2.tar.gz");
  EXPECT_EQ(first.length, 18'400'000u);
  EXPECT_EQ(first.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(first.os, "linux");
  EXPECT_FALSE(first.informationOnly);

  // Versions may sit on the enclosure instead of the item.
  EXPECT_EQ(items[1].version, "1.3.0");
  EXPECT_EQ(items[1].os, "macos");
  EXPECT_EQ(items[2].displayVersion, "1.1");
  EXPECT_EQ(items[2].releaseNotesLink, "https://updates.example.com/1.1.html");
  EXPECT_FALSE(items[2].description.has_value());

  EXPECT_TRUE(items[3].informationOnly);
  EXPECT_EQ(items[3].link, "https://example.com/news");
  EXPECT_EQ(items[3].displayVersion, "1.0.5");
}

TEST(UpdateFeed, NewestSkipsOtherSystemsAndOlderVersions) {
  std::vector<FeedItem> items = UpdateFeed::parse(fixture());
  std::optional<FeedItem> newest = UpdateFeed::newest(items, "1.0.0");
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(newest->version, "1.2.0");
  EXPECT_EQ(UpdateFeed::newest(items, "1.1.9")->version, "1.2.0");
  EXPECT_FALSE(UpdateFeed::newest(items, "1.2").has_value());
  EXPECT_FALSE(UpdateFeed::newest(items, "2.0").has_value());
}

TEST(UpdateFeed, BrokenOrHostileXMLGivesWhatCameBeforeTheFault) {
  std::string feed = fixture();
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{40}, feed.find("<item>", 400), feed.size() - 30})
    EXPECT_LE(UpdateFeed::parse(feed.substr(0, cut)).size(), 4u) << cut;
  EXPECT_TRUE(UpdateFeed::parse("not xml at all <<<<").empty());
  EXPECT_TRUE(UpdateFeed::parse(std::string("\0\xff\xfe<rss>", 8)).empty());
  // An entity defined in a document type is not expanded into the feed.
  const std::string entities =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">]><rss><channel><item>"
      "<title>&a;&a;</title><enclosure url=\"https://x/y\" length=\"1\" "
      "xmlns:s=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" s:version=\"9\"/>"
      "</item></channel></rss>";
  EXPECT_LE(UpdateFeed::parse(entities).size(), 1u);
}

TEST(UpdateFeed, VersionsCompareNumberByNumber) {
  struct Case {
    std::string_view a, b;
    int order;
  };
  for (const Case& c : {Case{"1.2.3", "1.2.4", -1}, Case{"1.10", "1.9", 1}, Case{"2", "2.0.0", 0},
                        Case{"1.2b", "1.2", -1}, Case{"", "0", 0}, Case{"1..5", "1.0.5", 0},
                        Case{"99999999999999999999", "1", -1}})
    EXPECT_EQ(UpdateFeed::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateSignature, DecodesStrictBase64Only) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  for (const Case& c : {Case{"aGVsbG8=", "hello"}, Case{"aGVsbG8", "hello"}, Case{" aGk= \n", "hi"},
                        Case{"", ""}, Case{"a", std::nullopt}, Case{"aGVsbG8*", std::nullopt},
                        Case{"aGk=a", std::nullopt}, Case{"aGl=", std::nullopt}})
    EXPECT_EQ(UpdateSignature::decodeBase64(c.text), c.bytes) << c.text;
}

TEST(UpdateSignature, OnlyTheSignersSignatureOverTheSameBytesVerifies) {
  test::TestSigningKey signer;
  test::TestSigningKey other;
  const std::string data = "archive bytes\n";
  const std::string signature = signer.sign(data);
  EXPECT_TRUE(UpdateSignature::verify(data, signature, signer.publicKey()));
  EXPECT_FALSE(UpdateSignature::verify("archive bytes!", signature, signer.publicKey()));
  EXPECT_FALSE(UpdateSignature::verify(data, signature, other.publicKey()));
  EXPECT_FALSE(UpdateSignature::verify(data, other.sign(data), signer.publicKey()));
  EXPECT_FALSE(UpdateSignature::verify(data, "", signer.publicKey()));
  EXPECT_FALSE(UpdateSignature::verify(data, signature, ""));
  EXPECT_FALSE(UpdateSignature::verify(data, signature, "c2hvcnQ="));
  EXPECT_FALSE(UpdateSignature::verify(data, signature.substr(0, 40), signer.publicKey()));
}

TEST(UpdateSignature, FileIsReadOnlyWhenRegularNotALinkAndWithinTheLimit) {
  test::ScopedTempDir dir;
  test::TestSigningKey signer;
  const std::string data(5000, 'x');
  const fs::path file = dir.path() / "archive";
  test::writeFile(file, data);
  const std::string signature = signer.sign(data);
  EXPECT_TRUE(UpdateSignature::verifyFile(file, signature, signer.publicKey(), 5000));
  EXPECT_FALSE(UpdateSignature::verifyFile(file, signature, signer.publicKey(), 4999));
  fs::create_symlink(file, dir.path() / "link");
  EXPECT_FALSE(
      UpdateSignature::verifyFile(dir.path() / "link", signature, signer.publicKey(), 5000));
  EXPECT_FALSE(UpdateSignature::verifyFile(dir.path(), signature, signer.publicKey(), 5000));
  EXPECT_FALSE(
      UpdateSignature::verifyFile(dir.path() / "missing", signature, signer.publicKey(), 5000));
}

}  // namespace
}  // namespace tobrisk
