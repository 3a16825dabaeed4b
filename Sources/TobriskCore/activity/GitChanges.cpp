#include "activity/GitChanges.h"

#include <string>

#include "foundation/Text.h"
#include "foundation/ToolOutput.h"

namespace tobrisk::GitChanges {

namespace {

using ToolOutput::split;

std::int64_t countOrZero(std::string_view field) { return ToolOutput::integer(field).value_or(0); }

// The first non-empty comma-separated field of a hunk range such as "12,5" (marker removed).
std::int64_t rangeStart(std::string_view range) {
  for (std::string_view field : split(range, ',', false)) return countOrZero(field);
  return 0;
}

// The counter's value, then one more; a header with a huge start number cannot overflow it.
std::int64_t take(std::int64_t& counter) {
  const std::int64_t value = counter;
  if (counter < INT64_MAX) ++counter;
  return value;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<FileChange> parseNumstat(std::string_view output) {
  std::vector<FileChange> changes;
  const std::vector<std::string_view> tokens = split(output, '\0', true);
  for (std::size_t i = 0; i < tokens.size();) {
    const std::string_view token = tokens[i++];
    if (token.empty()) continue;
    // Counts, then the path, which may itself hold tabs.
    const std::size_t firstTab = token.find('\t');
    if (firstTab == std::string_view::npos) continue;
    const std::size_t secondTab = token.find('\t', firstTab + 1);
    if (secondTab == std::string_view::npos) continue;
    const std::string_view addedField = token.substr(0, firstTab);
    const std::string_view removedField = token.substr(firstTab + 1, secondTab - firstTab - 1);
    const std::string_view path = token.substr(secondTab + 1);

    FileChange change;
    change.isBinary = addedField == "-" && removedField == "-";
    change.added = countOrZero(addedField);
    change.removed = countOrZero(removedField);
    if (!path.empty()) {
      change.path = std::string(path);
    } else {
      // A rename or copy: the old and the new path follow as tokens of their own.
      if (tokens.size() - i < 2) break;
      change.oldPath = std::string(tokens[i++]);
      change.path = std::string(tokens[i++]);
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

std::vector<DiffLine> parseDiff(std::string_view diff, std::int64_t limit) {
  const std::string text = Text::repairUTF8(diff);
  if (startsWith(text, "Binary files ") || text.find("\nBinary files ") != std::string::npos ||
      text.find("\nGIT binary patch") != std::string::npos) {
    return {DiffLine{DiffLine::Kind::note, std::nullopt, std::nullopt, "Binary file"}};
  }

  std::vector<DiffLine> lines;
  std::int64_t oldLine = 0;
  std::int64_t newLine = 0;
  bool inHunk = false;
  for (std::string_view line : split(text, '\n', true)) {
    if (startsWith(line, "@@")) {
      const std::vector<std::string_view> pieces = split(line, ' ', false);
      if (pieces.size() >= 3) {
        oldLine = rangeStart(pieces[1].substr(1));
        newLine = rangeStart(pieces[2].substr(1));
      }
      lines.push_back({DiffLine::Kind::hunk, std::nullopt, std::nullopt, std::string(line)});
      inHunk = true;
    } else if (inHunk && !line.empty()) {
      const std::string body(line.substr(1));
      switch (line.front()) {
        case '+':
          lines.push_back({DiffLine::Kind::added, std::nullopt, take(newLine), body});
          break;
        case '-':
          lines.push_back({DiffLine::Kind::removed, take(oldLine), std::nullopt, body});
          break;
        case ' ':
          lines.push_back({DiffLine::Kind::context, take(oldLine), take(newLine), body});
          break;
        case '\\':
          // "\ No newline at end of file" loses its marker and the space after it.
          lines.push_back({DiffLine::Kind::note, std::nullopt, std::nullopt,
                           std::string(line.substr(Text::prefixGraphemes(line, 2).size()))});
          break;
        default:
          break;
      }
    }
    if (static_cast<std::int64_t>(lines.size()) >= limit) {
      lines.push_back({DiffLine::Kind::note, std::nullopt, std::nullopt, "Diff cut off here"});
      break;
    }
  }
  return lines;
}

}  // namespace tobrisk::GitChanges
