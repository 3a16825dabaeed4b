#include "installers/KimiInstaller.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "foundation/Text.h"

namespace tobrisk::HookInstaller {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string_view trimBlanks(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r') out += c;
  }
  return out;
}

// The character after the key hooks (bare or quoted, as TOML allows) and any blanks, or 0 when
// the line does not begin with that key.
char afterHooksKey(std::string_view line) {
  for (std::string_view key : {"hooks", "\"hooks\"", "'hooks'"}) {
    if (!line.starts_with(key)) continue;
    std::string_view rest = trimBlanks(line.substr(key.size()));
    if (!rest.empty()) return rest.front();
  }
  return 0;
}

// Whether a table header names hooks (exactly, or with `nested` a table below it).
bool headerNamesHooks(std::string_view line, bool array, bool nested) {
  const std::string_view open = array ? "[[" : "[";
  if (!line.starts_with(open) || (!array && line.starts_with("[["))) return false;
  std::size_t close = line.find(']', open.size());
  std::string name = withoutBlanks(
      line.substr(open.size(), close == std::string_view::npos ? close : close - open.size()));
  for (std::string_view key : {"hooks", "\"hooks\"", "'hooks'"}) {
    if (nested ? name.starts_with(std::string(key) + ".") : name == key) return true;
  }
  return false;
}

// [hooks] or [hooks.x], or [[hooks.x]] before any [[hooks]] (which makes hooks a table): a table
// that [[hooks]] array tables cannot be added to.
bool isHooksTableHeader(std::string_view line, bool hooksIsArray) {
  return headerNamesHooks(line, false, false) || headerNamesHooks(line, false, true) ||
         (!hooksIsArray && headerNamesHooks(line, true, true));
}

struct KimiText {
  std::string text;
  bool validUTF8 = true;
};

std::optional<KimiText> readText(const fs::path& url) {
  std::optional<std::string> bytes = AtomicFile::read(url);
  if (!bytes) return std::nullopt;
  bool valid = Text::isValidUTF8(*bytes);
  return KimiText{std::move(*bytes), valid};
}

}  // namespace

std::string tomlQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\b':
        quoted += "\\b";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\f':
        quoted += "\\f";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string kimiBlock(const std::vector<std::string>& events, std::string_view command) {
  std::string block(kimiStartMarker);
  for (const std::string& event : events) {
    block += "\n[[hooks]]\nevent = " + tomlQuoted(event) + "\ncommand = " + tomlQuoted(command) +
             "\ntimeout = 5\n";
  }
  block += "\n";
  block += kimiEndMarker;
  return block;
}

std::optional<std::pair<std::size_t, std::size_t>> kimiBlockRange(std::string_view text) {
  for (std::size_t from = 0;;) {
    std::size_t end = text.find(kimiEndMarker, from);
    if (end == std::string_view::npos) return std::nullopt;
    if (end >= kimiStartMarker.size()) {
      std::size_t start = text.rfind(kimiStartMarker, end - kimiStartMarker.size());
      if (start != std::string_view::npos) return std::pair{start, end + kimiEndMarker.size()};
    }
    from = end + 1;
  }
}

std::string kimiRemovingBlock(std::string_view text) {
  std::optional<std::pair<std::size_t, std::size_t>> range = kimiBlockRange(text);
  if (!range) return std::string(text);
  std::string_view before = text.substr(0, range->first);
  std::string_view after = text.substr(range->second);
  while (before.ends_with("\n\n")) before.remove_suffix(1);
  if (after.starts_with("\n")) after.remove_prefix(1);
  return std::string(before) + std::string(after);
}

Status kimiStatus(const HookTarget& target, const fs::path& hookPath) {
  std::variant<std::string, Status> file = readForStatus(target.fileURL);
  if (const Status* decided = std::get_if<Status>(&file)) return *decided;
  std::string_view text = std::get<std::string>(file);
  std::optional<std::pair<std::size_t, std::size_t>> range = kimiBlockRange(text);
  if (!range) return Status::notInstalled();
  std::vector<std::string_view> lines =
      splitLines(text.substr(range->first, range->second - range->first));
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  if (!has("command = " + tomlQuoted(command(target.source, hookPath)))) return Status::stale();
  for (const std::string& event : target.events) {
    if (!has("event = " + tomlQuoted(event))) return Status::stale();
  }
  return isExecutableFile(hookPath) ? Status::installed() : Status::stale();
}

void kimiInstall(const HookTarget& target, const fs::path& hookPath) {
  std::optional<KimiText> file = readText(target.fileURL);
  if (file && !file->validUTF8) {
    throw Error(target.fileURL.string() + " is not UTF-8 text; Kimi can't read it either.");
  }
  backup(target);
  std::string rest = kimiRemovingBlock(file ? file->text : std::string());

  // Only keys before the first table header belong to the root table; a "hooks" key further down
  // is some other table's and is left alone.
  std::string kept;
  bool atRoot = true;
  bool hooksIsArray = false;
  bool first = true;
  for (std::string_view line : splitLines(rest)) {
    std::string_view trimmed = trimBlanks(line);
    if (trimmed.starts_with("[")) {
      atRoot = false;
      hooksIsArray = hooksIsArray || headerNamesHooks(trimmed, true, false);
      if (isHooksTableHeader(trimmed, hooksIsArray)) {
        throw Error(
            "config.toml already has a [hooks] table; convert it to [[hooks]] tables first.");
      }
    } else if (atRoot && afterHooksKey(trimmed) == '=') {
      std::string value = withoutBlanks(trimmed.substr(trimmed.find('=') + 1));
      if (value == "[]") continue;
      throw Error(
          "config.toml already sets `hooks = …` inline; convert it to [[hooks]] tables first.");
    } else if (atRoot && afterHooksKey(trimmed) == '.') {
      throw Error("config.toml already has a [hooks] table; convert it to [[hooks]] tables first.");
    }
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  if (!kept.empty()) {
    if (!kept.ends_with('\n')) kept += '\n';
    kept += '\n';
  }
  kept += kimiBlock(target.events, command(target.source, hookPath));
  kept += '\n';
  writeText(kept, target.fileURL);
}

void kimiUninstall(const HookTarget& target) {
  std::optional<KimiText> file = readText(target.fileURL);
  if (!file || !file->validUTF8) return;
  std::string result = kimiRemovingBlock(file->text);
  if (result == file->text) return;
  backup(target);
  writeText(result, target.fileURL);
}

}  // namespace tobrisk::HookInstaller
