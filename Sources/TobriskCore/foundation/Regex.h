#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobrisk {

// One compiled PCRE2 pattern (UTF and UCP always on), run with match and depth limits so that no
// input can freeze or overflow a caller: a search that hits a limit counts as no match.
// Build it once, as a function-local static const; searching is const and thread-safe.
class Regex {
 public:
  enum Option : std::uint32_t {
    none = 0,
    caseInsensitive = 1u << 0,
    multiline = 1u << 1,  // ^ and $ at line breaks
    dotAll = 1u << 2,
    jit = 1u << 3,  // worth it only where a pattern runs many times (the app)
  };

  struct Group {
    std::size_t begin = 0, end = 0;
    bool matched = false;
  };
  // Byte offsets into the subject; group 0 is the whole match.
  struct Match {
    std::vector<Group> groups;
    std::size_t begin() const { return groups[0].begin; }
    std::size_t end() const { return groups[0].end; }
    bool has(std::size_t i) const { return i < groups.size() && groups[i].matched; }
    std::string_view view(std::string_view subject, std::size_t i = 0) const {
      if (!has(i)) return {};
      return subject.substr(groups[i].begin, groups[i].end - groups[i].begin);
    }
  };

  // Throws tobrisk::Error for a pattern that does not compile (a programming error).
  explicit Regex(std::string_view pattern, std::uint32_t options = none);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // First match at or after byte offset `start`. The subject must be valid UTF-8.
  std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
  // Whether the pattern matches anywhere.
  bool contains(std::string_view subject) const { return search(subject).has_value(); }
  // Whether the pattern matches the whole subject.
  bool matchesWhole(std::string_view subject) const;
  // Every non-overlapping match, left to right.
  std::vector<Match> searchAll(std::string_view subject) const;
  // Each match replaced by what `replacement` returns for it.
  std::string replaceAll(std::string_view subject,
                         const std::function<std::string(std::string_view subject,
                                                         const Match&)>& replacement) const;
  // Each match replaced by fixed text ($ is not special).
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tobrisk
