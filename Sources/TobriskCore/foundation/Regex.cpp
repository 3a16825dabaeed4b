#include "foundation/Regex.h"

#include <pcre2.h>

#include <mutex>

#include "foundation/Error.h"
#include "foundation/Text.h"

namespace tobrisk {

namespace {

// Enough for any pattern the system runs on a command line or a log; a catastrophic pattern gives
// up within a fraction of a second.
constexpr std::uint32_t matchLimit = 10'000'000;
constexpr std::uint32_t depthLimit = 100'000;
constexpr std::uint32_t heapLimitKiB = 64 * 1024;

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

struct Regex::Impl {
  // `code` runs on subjects checked once per call and matched with PCRE2_NO_UTF_CHECK; PCRE2's own
  // check would rescan the rest of the subject on every attempt and make searchAll quadratic.
  // Ill-formed subjects (rare: input is repaired at the boundaries) run through `invalidCode`,
  // compiled on first need with PCRE2_MATCH_INVALID_UTF, under which bad sequences never match.
  pcre2_code* code = nullptr;
  mutable pcre2_code* invalidCode = nullptr;
  mutable std::once_flag invalidOnce;
  std::string pattern;
  std::uint32_t compileFlags = 0;
  pcre2_match_context* context = nullptr;
  bool jit = false;

  ~Impl() {
    pcre2_match_context_free(context);
    pcre2_code_free(invalidCode);
    pcre2_code_free(code);
  }

  static pcre2_code* compile(std::string_view pattern, std::uint32_t flags) {
    pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
    if (compileContext == nullptr)
      throw Error("Cannot compile a regular expression: out of memory");
    // Every Unicode line break ends a line for ^, $ and ".", as in ICU.
    pcre2_set_newline(compileContext, PCRE2_NEWLINE_ANY);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     flags, &errorCode, &errorOffset, compileContext);
    pcre2_compile_context_free(compileContext);
    if (code == nullptr) {
      throw Error("Invalid regular expression at offset " + std::to_string(errorOffset) + ": " +
                  errorText(errorCode));
    }
    return code;
  }

  // The code to run on this subject, and the match flags that go with it.
  // A start inside a character is only safe without PCRE2_NO_UTF_CHECK.
  std::pair<const pcre2_code*, std::uint32_t> codeFor(std::string_view subject,
                                                      std::size_t start = 0) const {
    const bool boundary =
        start >= subject.size() || (static_cast<unsigned char>(subject[start]) & 0xC0) != 0x80;
    if (boundary && Text::isValidUTF8(subject)) return {code, PCRE2_NO_UTF_CHECK};
    std::call_once(invalidOnce, [this] {
      invalidCode = compile(pattern, compileFlags | PCRE2_MATCH_INVALID_UTF);
      if (jit) pcre2_jit_compile(invalidCode, PCRE2_JIT_COMPLETE);
    });
    return {invalidCode, 0};
  }

  // One match attempt; nullopt when there is none, a limit was hit or the offset is bad.
  std::optional<Match> match(const pcre2_code* which, std::string_view subject, std::size_t start,
                             std::uint32_t flags, pcre2_match_data* data) const {
    if (start > subject.size() || data == nullptr) return std::nullopt;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(which, bytes, subject.size(), start, flags, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // The JIT's small machine stack ran out: the interpreter keeps its frames on the heap.
      rc = pcre2_match(which, bytes, subject.size(), start, flags | PCRE2_NO_JIT, data, context);
    }
    std::optional<Match> result;
    if (rc > 0) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
      const std::uint32_t pairs = pcre2_get_ovector_count(data);
      Match m;
      m.groups.resize(pairs);
      for (std::uint32_t i = 0; i < pairs; ++i) {
        if (i < static_cast<std::uint32_t>(rc) && ovector[2 * i] != PCRE2_UNSET) {
          m.groups[i] = Group{ovector[2 * i], ovector[2 * i + 1], true};
        }
      }
      // \K in a lookahead can put the start after the end; such a match is not usable as a range.
      if (m.groups[0].begin <= m.groups[0].end) result = std::move(m);
    }
    return result;
  }
};

namespace {

// Match data sized for the pattern, reused across the attempts of one call.
class MatchData {
 public:
  explicit MatchData(const pcre2_code* code)
      : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;
};

}  // namespace

Regex::Regex(std::string_view pattern, std::uint32_t options) : impl_(std::make_unique<Impl>()) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options & caseInsensitive) flags |= PCRE2_CASELESS;
  if (options & multiline) flags |= PCRE2_MULTILINE;
  if (options & dotAll) flags |= PCRE2_DOTALL;
  impl_->pattern = std::string(pattern);
  impl_->compileFlags = flags;
  impl_->code = Impl::compile(pattern, flags);
  impl_->context = pcre2_match_context_create(nullptr);
  if (impl_->context == nullptr) throw Error("Cannot compile a regular expression: out of memory");
  pcre2_set_match_limit(impl_->context, matchLimit);
  pcre2_set_depth_limit(impl_->context, depthLimit);
  pcre2_set_heap_limit(impl_->context, heapLimitKiB);
  if (options & jit) {
    // Without JIT support the interpreter runs the pattern; the result is the same.
    impl_->jit = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0;
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t start) const {
  const auto [code, flags] = impl_->codeFor(subject, start);
  const MatchData data(code);
  return impl_->match(code, subject, start, flags, data.get());
}

bool Regex::matchesWhole(std::string_view subject) const {
  const auto [code, flags] = impl_->codeFor(subject);
  const MatchData data(code);
  return impl_->match(code, subject, 0, flags | PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get())
      .has_value();
}

std::vector<Regex::Match> Regex::searchAll(std::string_view subject) const {
  std::vector<Match> matches;
  const auto [code, flags] = impl_->codeFor(subject);
  const MatchData data(code);
  std::size_t start = 0;
  bool lastWasEmpty = false;
  while (start <= subject.size()) {
    std::optional<Match> m;
    if (lastWasEmpty) {
      // After an empty match, first look for a non-empty one at the same place, then move on by
      // one character (CR LF counts as one).
      m = impl_->match(code, subject, start, flags | PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED,
                       data.get());
      if (!m) {
        if (start == subject.size()) break;
        if (subject.compare(start, 2, "\r\n") == 0) {
          start += 2;
        } else {
          start += Text::decodeAt(subject, start).length;
        }
        lastWasEmpty = false;
        continue;
      }
    } else {
      m = impl_->match(code, subject, start, flags, data.get());
      if (!m) break;
    }
    start = m->end();
    lastWasEmpty = m->begin() == m->end();
    matches.push_back(std::move(*m));
  }
  return matches;
}

std::string Regex::replaceAll(
    std::string_view subject,
    const std::function<std::string(std::string_view subject, const Match&)>& replacement) const {
  const std::vector<Match> matches = searchAll(subject);
  if (matches.empty()) return std::string(subject);
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  for (const Match& m : matches) {
    // A lookbehind with \K can start a later match before the end of an earlier one.
    if (m.begin() < copied) continue;
    out.append(subject.substr(copied, m.begin() - copied));
    out.append(replacement(subject, m));
    copied = m.end();
  }
  out.append(subject.substr(copied));
  return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  return replaceAll(
      subject, [replacement](std::string_view, const Match&) { return std::string(replacement); });
}

}  // namespace tobrisk
