#include "activity/XcodeLogsReader.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/FileIO.h"
#include "foundation/Text.h"

namespace tobrisk::XcodeLogs {

namespace {

// Manifests are a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t maxBytes = 16 * 1024 * 1024;
// Most nodes a decoded property list may have: a binary list can reference one object many times,
// and libplist copies it each time, so a few kilobytes could otherwise expand without bound.
constexpr std::uint64_t maxNodes = 4'000'000;

// libplist reads, copies and frees property lists recursively, so a deeply nested file would
// overflow the stack inside it before any check of ours could run. The shape is measured first,
// without recursion, and only a list no deeper than OrderedJSON::maxDepth is handed to libplist.

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

// Nesting of <array> and <dict>. Where this scan and libplist might read a file differently, the
// scan errs towards deeper: opening tags count everywhere, closing tags only outside comments and
// CDATA and only in their plain form.
bool xmlShapeAllowed(std::string_view xml) {
  int depth = 0;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    if (startsWith(xml, i, "<!--") || startsWith(xml, i, "<![CDATA[")) {
      const bool comment = startsWith(xml, i, "<!--");
      const std::size_t end = xml.find(comment ? "-->" : "]]>", i);
      // Inside, opening tags still count.
      const std::string_view inside = xml.substr(i, end == std::string_view::npos ? end : end - i);
      for (std::size_t at = inside.find('<', 1); at != std::string_view::npos;
           at = inside.find('<', at + 1)) {
        if ((startsWith(inside, at, "<array") || startsWith(inside, at, "<dict")) &&
            ++depth > OrderedJSON::maxDepth)
          return false;
      }
      if (end == std::string_view::npos) return true;
      i = end + 3;
      continue;
    }
    const bool closing = startsWith(xml, i, "</");
    std::size_t name = i + (closing ? 2 : 1);
    std::size_t nameEnd = name;
    while (nameEnd < xml.size() && ((xml[nameEnd] >= 'a' && xml[nameEnd] <= 'z') ||
                                    (xml[nameEnd] >= 'A' && xml[nameEnd] <= 'Z')))
      ++nameEnd;
    const std::string_view tag = xml.substr(name, nameEnd - name);
    std::size_t after = nameEnd;
    while (after < xml.size() &&
           (xml[after] == ' ' || xml[after] == '\t' || xml[after] == '\n' || xml[after] == '\r'))
      ++after;
    if (tag == "array" || tag == "dict") {
      if (closing) {
        if (after < xml.size() && xml[after] == '>' && depth > 0) --depth;
      } else if (!startsWith(xml, after, "/>") && ++depth > OrderedJSON::maxDepth) {
        return false;
      }
    }
    i = nameEnd;
  }
  return true;
}

// A bounds-checked big-endian reader of the binary form ("bplist00", objects, offset table,
// 32-byte trailer).
class BinaryPlist {
 public:
  explicit BinaryPlist(std::string_view bytes) : bytes_(bytes) {}

  bool readTrailer() {
    if (bytes_.size() < 8 + 32) return false;
    const std::size_t trailer = bytes_.size() - 32;
    offsetSize_ = byte(trailer + 6);
    refSize_ = byte(trailer + 7);
    objects_ = number(trailer + 8, 8);
    root_ = number(trailer + 16, 8);
    table_ = number(trailer + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
    if (objects_ == 0 || objects_ > trailer || root_ >= objects_ || table_ >= trailer) return false;
    return (trailer - table_) / offsetSize_ >= objects_;
  }

  std::uint64_t objects() const { return objects_; }
  std::uint64_t root() const { return root_; }

  // The objects an array, set or dictionary refers to (keys included); empty for other objects.
  // False when the object lies outside the file.
  bool children(std::uint64_t object, std::vector<std::uint64_t>& out) const {
    out.clear();
    const std::uint64_t offset = number(table_ + object * offsetSize_, offsetSize_);
    const std::size_t end = bytes_.size() - 32;
    if (offset < 8 || offset >= end) return false;
    const unsigned marker = byte(offset);
    const unsigned type = marker >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) return true;
    std::uint64_t count = marker & 0xF;
    std::uint64_t at = offset + 1;
    if (count == 0xF) {
      if (at >= end || (byte(at) >> 4) != 0x1) return false;
      const unsigned length = 1u << (byte(at) & 0x3);
      if (at + 1 + length > end) return false;
      count = number(at + 1, length);
      at += 1 + length;
    }
    if (type == 0xD) {
      if (count > (end - at) / 2) return false;
      count *= 2;
    }
    if (count > (end - at) / refSize_) return false;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t child = number(at + k * refSize_, refSize_);
      if (child >= objects_) return false;
      out.push_back(child);
    }
    return true;
  }

 private:
  unsigned byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::uint64_t number(std::uint64_t at, unsigned length) const {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < length; ++k) value = (value << 8) | byte(at + k);
    return value;
  }

  std::string_view bytes_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t objects_ = 0, root_ = 0, table_ = 0;
};

// Depth and expanded size from the root, by an iterative depth-first walk with memoised results;
// a reference cycle is refused.
bool binaryShapeAllowed(std::string_view bytes) {
  BinaryPlist plist(bytes);
  if (!plist.readTrailer()) return false;
  enum : std::uint8_t { unseen, open, done };
  std::vector<std::uint8_t> state(plist.objects(), unseen);
  std::vector<std::uint16_t> height(plist.objects(), 0);
  std::vector<std::uint64_t> nodes(plist.objects(), 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::uint64_t object) {
    Frame frame{object, {}, 0};
    if (!plist.children(object, frame.children)) return false;
    state[object] = open;
    stack.push_back(std::move(frame));
    return stack.size() <= static_cast<std::size_t>(OrderedJSON::maxDepth);
  };
  if (!enter(plist.root())) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.children.size()) {
      const std::uint64_t child = frame.children[frame.next++];
      if (state[child] == open) return false;
      if (state[child] == unseen && !enter(child)) return false;
      continue;
    }
    std::uint16_t tallest = 0;
    std::uint64_t total = 1;
    for (std::uint64_t child : frame.children) {
      tallest = std::max(tallest, height[child]);
      total += nodes[child];
      if (total > maxNodes) return false;
    }
    height[frame.object] = static_cast<std::uint16_t>(tallest + 1);
    if (height[frame.object] > OrderedJSON::maxDepth) return false;
    nodes[frame.object] = total;
    state[frame.object] = done;
    stack.pop_back();
  }
  return true;
}

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistFree>;

// Keys and dictionary iterators come back from libplist allocated with malloc.
struct MallocFree {
  void operator()(void* memory) const { std::free(memory); }
};

std::optional<JSONValue> convert(plist_t node, int depth) {
  if (depth > OrderedJSON::maxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      JSONValue::Object members;
      plist_dict_iter rawIterator = nullptr;
      plist_dict_new_iter(node, &rawIterator);
      const std::unique_ptr<void, MallocFree> iterator(rawIterator);
      if (!iterator) return JSONValue::object();
      for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator.get(), &rawKey, &value);
        const std::unique_ptr<char, MallocFree> key(rawKey);
        if (value == nullptr) break;
        std::optional<JSONValue> converted = convert(value, depth + 1);
        if (!converted) return std::nullopt;
        members.push_back({Text::repairUTF8(key ? key.get() : ""), std::move(*converted)});
      }
      return JSONValue::object(std::move(members));
    }
    case PLIST_ARRAY: {
      JSONValue::Array elements;
      const std::uint32_t count = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::optional<JSONValue> converted = convert(plist_array_get_item(node, i), depth + 1);
        if (!converted) return std::nullopt;
        elements.push_back(std::move(*converted));
      }
      return JSONValue::array(std::move(elements));
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return JSONValue::string(
          Text::repairUTF8(std::string_view(text ? text : "", text ? length : 0)));
    }
    case PLIST_UINT: {
      // This libplist keeps every integer as 64 unsigned bits; negative ones come back in two's
      // complement.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return JSONValue::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return JSONValue::real(value);
    }
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return JSONValue::boolean(value != 0);
    }
    default:
      return JSONValue::null();
  }
}

}  // namespace

std::optional<JSONValue> decodePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > maxBytes) return std::nullopt;
  const bool binary = startsWith(bytes, 0, "bplist00");
  if (binary ? !binaryShapeAllowed(bytes) : !xmlShapeAllowed(bytes)) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  const PlistPointer owner(root);
  return convert(root, 0);
}

std::optional<JSONValue> readManifest(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = FileIO::readFile(file, maxBytes);
  return bytes ? decodePropertyList(*bytes) : std::nullopt;
}

}  // namespace tobrisk::XcodeLogs
