#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobrisk {

// Finds the line that best explains a failed command in its output, fed chunk by chunk as it
// arrives on standard output and standard error. A plain value with no locking: a caller that
// reads the two streams on two threads serialises every call.
struct ErrorScanner {
  // Longest unfinished line kept per stream, in characters (grapheme clusters).
  static constexpr std::size_t maxPending = 4096;
  // Longest line kept, in characters, before "…" is added.
  static constexpr std::size_t maxLine = 200;

  std::optional<std::string> firstError;   // the first cleaned line that looks like an error
  std::optional<std::string> firstStderr;  // the first cleaned non-empty line of standard error
  std::optional<std::string> lastLine;     // the last cleaned non-empty line of either stream

  // Splits the bytes into lines ("\n" or "\r\n"); invalid UTF-8 is repaired, but a character cut
  // between two chunks of one stream is joined again first. Costs little more than finding the
  // line ends once the first error (and, for standard error, its first line) is known: a line is
  // cleaned only when it could be one of the three, and of a chunk's lines only the last that is
  // not empty can become lastLine.
  void feed(std::string_view bytes, bool isStderr);
  // Treats each stream's unfinished line as complete; call once, after both streams ended.
  void finish();
  // firstError, else firstStderr, else lastLine.
  std::optional<std::string> best() const;

  // The line without terminal control sequences and control characters, as a terminal would show
  // its last redraw (text after the last lone carriage return), trimmed and cut to maxLine.
  static std::string clean(std::string_view line);
  // Whether a cleaned line reads like an error ("error", "failed", "fatal", "✖", "✗",
  // "assertion", or a leading "fail "), in any letter case.
  static bool looksLikeError(std::string_view cleaned);

 private:
  struct Stream {
    std::string pending;  // valid UTF-8: the unfinished last line
    std::string partial;  // the bytes of a character cut at the end of the last chunk
  };
  Stream& stream(bool isStderr) { return isStderr ? err_ : out_; }
  // Cleans a line (valid UTF-8 or not) and keeps it as the three fields say; true when it was not
  // empty once cleaned.
  bool consume(std::string_view line, bool isStderr);
  // Whether a line, not yet cleaned, must be cleaned now: it may be the first error or the first
  // line of standard error. Lines that need not are at most candidates for lastLine.
  bool mayMatter(std::string_view line, bool isStderr);

  Stream out_, err_;
};

}  // namespace tobrisk
