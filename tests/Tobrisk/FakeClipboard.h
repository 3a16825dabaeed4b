#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clipboard.h"

namespace tobrisk::test {

// A clipboard held in memory: each copy() replaces the content and moves the change count, as a
// copy in another program would. Counts how often the content was read.
class FakeClipboard final : public Clipboard {
 public:
  // Content offered in these types, each with its bytes; "text/plain" is the text.
  void copy(std::map<std::string, std::string> content) {
    content_ = std::move(content);
    ++count_;
  }
  void copyText(std::string text) { copy({{"text/plain", std::move(text)}}); }

  std::int64_t changeCount() override { return count_; }
  std::vector<std::string> types() override {
    ++reads;
    std::vector<std::string> types;
    for (const auto& [type, bytes] : content_) types.push_back(type);
    return types;
  }
  std::optional<std::string> data(std::string_view type) override {
    ++reads;
    auto found = content_.find(std::string(type));
    if (found == content_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> text() override { return data("text/plain"); }
  std::int64_t setText(std::string_view text) override {
    copyText(std::string(text));
    return count_;
  }

  int reads = 0;

 private:
  std::map<std::string, std::string> content_;
  std::int64_t count_ = 0;
};

}  // namespace tobrisk::test
