#include "settings/UpdateFeed.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/FileIO.h"
#include "platform/LoadedLibrary.h"

namespace tobrisk {

namespace {

constexpr std::string_view sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

std::string text(QStringView view) { return view.toString().toStdString(); }

std::optional<std::string> nonEmpty(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<double> rfc2822Date(const std::string& value) {
  QDateTime date = QDateTime::fromString(QString::fromStdString(value).trimmed(), Qt::RFC2822Date);
  if (!date.isValid()) return std::nullopt;
  return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

std::uint64_t decimal(const std::string& value) {
  if (value.empty() || value.size() > 19) return 0;
  std::uint64_t result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    result = result * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return result;
}

std::vector<std::uint64_t> versionNumbers(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  std::size_t begin = 0;
  while (begin <= version.size()) {
    std::size_t end = version.find('.', begin);
    if (end == std::string_view::npos) end = version.size();
    numbers.push_back(decimal(std::string(version.substr(begin, end - begin))));
    begin = end + 1;
  }
  return numbers;
}

// Reads one <item>; the reader stands on its start element.
FeedItem readItem(QXmlStreamReader& xml) {
  FeedItem item;
  std::string shortVersion;
  const QString sparkle =
      QString::fromUtf8(sparkleNamespace.data(), static_cast<qsizetype>(sparkleNamespace.size()));
  while (xml.readNextStartElement()) {
    const QStringView name = xml.name();
    const bool isSparkle = xml.namespaceUri() == sparkle;
    const bool plain = xml.namespaceUri().isEmpty();
    if (plain && name == u"enclosure") {
      const QXmlStreamAttributes attributes = xml.attributes();
      item.downloadURL = text(attributes.value(QStringLiteral("url")));
      item.length = decimal(text(attributes.value(QStringLiteral("length"))));
      item.signature = text(attributes.value(sparkle, QStringLiteral("edSignature")));
      item.os = text(attributes.value(sparkle, QStringLiteral("os")));
      if (item.version.empty())
        item.version = text(attributes.value(sparkle, QStringLiteral("version")));
      if (shortVersion.empty())
        shortVersion = text(attributes.value(sparkle, QStringLiteral("shortVersionString")));
      xml.skipCurrentElement();
    } else if (plain && name == u"description") {
      item.description = nonEmpty(xml.readElementText().trimmed().toStdString());
    } else if (plain && name == u"pubDate") {
      item.date = rfc2822Date(xml.readElementText().toStdString());
    } else if (plain && name == u"link") {
      item.link = nonEmpty(xml.readElementText().trimmed().toStdString());
    } else if (isSparkle && name == u"version") {
      item.version = xml.readElementText().trimmed().toStdString();
    } else if (isSparkle && name == u"shortVersionString") {
      shortVersion = xml.readElementText().trimmed().toStdString();
    } else if (isSparkle && name == u"releaseNotesLink") {
      item.releaseNotesLink = nonEmpty(xml.readElementText().trimmed().toStdString());
    } else if (isSparkle && name == u"informationalUpdate") {
      item.informationOnly = true;
      xml.skipCurrentElement();
    } else {
      xml.skipCurrentElement();
    }
  }
  if (item.version.empty()) item.version = shortVersion;
  item.displayVersion = shortVersion.empty() ? item.version : shortVersion;
  return item;
}

bool usable(const FeedItem& item) {
  if (item.version.empty()) return false;
  return item.informationOnly ? item.link.has_value() : !item.downloadURL.empty();
}

}  // namespace

namespace UpdateFeed {

std::vector<FeedItem> parse(std::string_view source) {
  std::vector<FeedItem> items;
  QXmlStreamReader xml(QByteArray(source.data(), static_cast<qsizetype>(source.size())));
  while (!xml.atEnd() && !xml.hasError()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() != u"item" || !xml.namespaceUri().isEmpty()) continue;
    FeedItem item = readItem(xml);
    if (xml.hasError()) break;
    if (usable(item)) items.push_back(std::move(item));
  }
  return items;
}

int compareVersions(std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> left = versionNumbers(a);
  std::vector<std::uint64_t> right = versionNumbers(b);
  const std::size_t count = std::max(left.size(), right.size());
  left.resize(count, 0);
  right.resize(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

std::optional<FeedItem> newest(const std::vector<FeedItem>& items, std::string_view current) {
  const FeedItem* best = nullptr;
  for (const FeedItem& item : items) {
    if (!item.os.empty() && item.os != "linux") continue;
    if (compareVersions(item.version, current) <= 0) continue;
    if (best == nullptr || compareVersions(item.version, best->version) > 0) best = &item;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace UpdateFeed

namespace UpdateSignature {

std::optional<std::string> decodeBase64(std::string_view input) {
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.front())))
    input.remove_prefix(1);
  while (!input.empty() && std::isspace(static_cast<unsigned char>(input.back())))
    input.remove_suffix(1);
  std::size_t padding = 0;
  while (!input.empty() && input.back() == '=' && padding < 2) {
    input.remove_suffix(1);
    ++padding;
  }
  if (input.size() % 4 == 1 || (padding > 0 && (input.size() + padding) % 4 != 0))
    return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : input) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so each text has one meaning.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

namespace {

// libcrypto's functions, loaded at the first signature check (see LoadedLibrary): mapping and
// relocating it at start-up cost the first window some 2 ms. Never changed after.
struct Crypto {
  decltype(&::EVP_PKEY_new_raw_public_key) newPublicKey = nullptr;
  decltype(&::EVP_PKEY_free) freeKey = nullptr;
  decltype(&::EVP_MD_CTX_new) newContext = nullptr;
  decltype(&::EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&::EVP_DigestVerifyInit) verifyInit = nullptr;
  decltype(&::EVP_DigestVerify) verify = nullptr;
  bool ok = false;

  // Nothing usable when libcrypto is missing: every signature then fails to verify.
  static const Crypto& get() {
    static const Crypto crypto = [] {
      static const LoadedLibrary library(
          ("libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR)).c_str());
      Crypto made;
      made.ok = library.bind(made.newPublicKey, "EVP_PKEY_new_raw_public_key") &&
                library.bind(made.freeKey, "EVP_PKEY_free") &&
                library.bind(made.newContext, "EVP_MD_CTX_new") &&
                library.bind(made.freeContext, "EVP_MD_CTX_free") &&
                library.bind(made.verifyInit, "EVP_DigestVerifyInit") &&
                library.bind(made.verify, "EVP_DigestVerify");
      return made;
    }();
    return crypto;
  }
};

}  // namespace

bool verify(std::string_view data, std::string_view signature, std::string_view publicKey) {
  std::optional<std::string> key = decodeBase64(publicKey);
  std::optional<std::string> sig = decodeBase64(signature);
  if (!key || key->size() != 32 || !sig || sig->size() != 64) return false;
  const Crypto& crypto = Crypto::get();
  if (!crypto.ok) return false;
  std::unique_ptr<EVP_PKEY, decltype(crypto.freeKey)> pkey(
      crypto.newPublicKey(EVP_PKEY_ED25519, nullptr,
                          reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      crypto.freeKey);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(crypto.freeContext)> context(crypto.newContext(),
                                                                    crypto.freeContext);
  if (!context || crypto.verifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return crypto.verify(context.get(), reinterpret_cast<const unsigned char*>(sig->data()),
                       sig->size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) == 1;
}

bool verifyFile(const std::filesystem::path& file, std::string_view signature,
                std::string_view publicKey, std::uint64_t maxBytes) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd == -1) return false;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                 static_cast<std::uint64_t>(info.st_size) <= maxBytes;
  std::string data;
  if (regular) data = FileIO::readAll(fd, static_cast<std::size_t>(maxBytes) + 1);
  ::close(fd);
  if (!regular || data.size() > maxBytes) return false;
  return verify(data, signature, publicKey);
}

}  // namespace UpdateSignature

}  // namespace tobrisk
