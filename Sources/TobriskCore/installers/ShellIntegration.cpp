#include "installers/ShellIntegration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Error.h"
#include "foundation/FileIO.h"
#include "installers/HookInstaller.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"
#include "foundation/UniqueFd.h"

namespace tobrisk::ShellIntegration {

namespace fs = std::filesystem;

namespace {

std::string sourceLine(const fs::path& script) {
  std::string q = HookInstaller::shellQuoted(script.string());
  return "[ -f " + q + " ] && source " + q;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// The start-up file's text for a change: nothing when it does not exist. A file that exists but
// cannot be read, or is not UTF-8, must not be replaced by a rewrite that would lose it.
std::optional<std::string> readStartupFile(const fs::path& rc) {
  std::optional<std::string> text = AtomicFile::read(rc);
  if (text && !Text::isValidUTF8(*text))
    throw Error(rc.string() + " is not UTF-8 text; it was left unchanged");
  return text;
}

}  // namespace

fs::path scriptURL() { return TobriskPaths::supportDirectory() / "shell" / "tobrisk.zsh"; }

fs::path zshrcURL() {
  const char* zdotdir = std::getenv("ZDOTDIR");
  if (zdotdir != nullptr && *zdotdir != '\0') return fs::path(zdotdir) / ".zshrc";
  return TobriskPaths::home() / ".zshrc";
}

std::string script(std::string_view cli, int minSeconds) {
  const std::string q = HookInstaller::shellQuoted(cli);
  const std::string min = std::to_string(std::max(minSeconds, 1));
  // The pending job is killed only while it must still be asleep: once the minimum has passed it
  // may have finished, and its pid may already belong to an unrelated process of the user. A start
  // it sends after the end is recorded is ignored by `tobrisk shell`.
  const std::string killPending =
      "[[ -n $_tobrisk_job ]] && (( EPOCHSECONDS - _tobrisk_start < _tobrisk_min )) && "
      "kill $_tobrisk_job 2>/dev/null";
  std::string s;
  s += "# Managed by Tobrisk. Turn it off in Tobrisk's settings; do not edit.\n";
  s += "[[ -o interactive ]] || return 0\n";
  s += "[[ -x " + q + " ]] || return 0\n";
  s += "zmodload zsh/datetime 2>/dev/null || return 0\n";
  s += "typeset -g _tobrisk_cmd _tobrisk_start _tobrisk_job\n";
  s += "typeset -gi _tobrisk_min=" + min + "\n";
  s += "\n";
  s += "_tobrisk_preexec() {\n";
  s += "  _tobrisk_cmd=$1\n";
  s += "  _tobrisk_start=$EPOCHSECONDS\n";
  s += "  ( sleep $_tobrisk_min; " + q +
       " shell start --pid $$ --start $_tobrisk_start --cwd \"$PWD\" -- \"$_tobrisk_cmd\" )"
       " >/dev/null 2>&1 &!\n";
  s += "  _tobrisk_job=$!\n";
  s += "}\n";
  s += "\n";
  s += "_tobrisk_precmd() {\n";
  s += "  local code=$?\n";
  s += "  " + killPending + "\n";
  s += "  _tobrisk_job=\n";
  s += "  # A command that ran long enough, or a git command that failed however fast: the tobrisk "
       "command decides.\n";
  s += "  if [[ -n $_tobrisk_cmd ]] && { (( EPOCHSECONDS - _tobrisk_start >= _tobrisk_min )) || "
       "{ (( code != 0 )) && [[ $_tobrisk_cmd == (git|*\\ git)\\ * ]] }; }; then\n";
  s += "    ( " + q +
       " shell end --pid $$ --start $_tobrisk_start --exit $code --cwd \"$PWD\" -- "
       "\"$_tobrisk_cmd\" ) >/dev/null 2>&1 &!\n";
  s += "  fi\n";
  s += "  _tobrisk_cmd=\n";
  s += "  return $code\n";
  s += "}\n";
  s += "\n";
  s += "_tobrisk_zshexit() { " + killPending + " }\n";
  s += "\n";
  s += "preexec_functions+=(_tobrisk_preexec)\n";
  s += "zshexit_functions+=(_tobrisk_zshexit)\n";
  s += "precmd_functions=(_tobrisk_precmd $precmd_functions)\n";
  return s;
}

std::string block(const fs::path& script) {
  return std::string(beginMarker) + "\n" + sourceLine(script) + "\n" + std::string(endMarker) +
         "\n";
}

bool isInstalled(const fs::path& rc) {
  std::optional<std::string> text = FileIO::readFile(rc);
  return text && Text::isValidUTF8(*text) && text->find(beginMarker) != std::string::npos;
}

void install(std::string_view cli, int minSeconds, const fs::path& rc, const fs::path& scriptFile) {
  TobriskPaths::ensureDirectory(scriptFile.parent_path());
  AtomicFile::replace(scriptFile, script(cli, minSeconds));

  std::string text = readStartupFile(rc).value_or(std::string());
  if (text.find(beginMarker) != std::string::npos) return;
  if (!text.empty()) backup(rc, text);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += block(scriptFile);
  AtomicFile::replace(rc, text);
}

void remove(const fs::path& rc, const fs::path& scriptFile) {
  ::unlink(scriptFile.c_str());
  std::optional<std::string> text;
  try {
    text = readStartupFile(rc);
  } catch (const Error&) {
    return;  // nothing can be taken out of a file that cannot be read
  }
  if (!text || text->find(beginMarker) == std::string::npos) return;
  backup(rc, *text);
  AtomicFile::replace(rc, withoutBlock(*text, scriptFile));
}

std::string withoutBlock(std::string_view text, const fs::path& scriptFile) {
  std::vector<std::string_view> lines = splitLines(text);
  std::vector<bool> dropped(lines.size(), false);
  const std::string source = sourceLine(scriptFile);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped[i] || lines[i] != beginMarker) continue;
    auto end = std::find(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end(),
                         endMarker);
    if (end != lines.end()) {
      auto last = static_cast<std::size_t>(end - lines.begin());
      std::fill(dropped.begin() + static_cast<std::ptrdiff_t>(i),
                dropped.begin() + static_cast<std::ptrdiff_t>(last) + 1, true);
      i = last;
      continue;
    }
    // No end marker: everything after the begin marker is the user's, except the line we wrote.
    dropped[i] = true;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (!dropped[j] && lines[j] == source) {
        dropped[j] = true;
        break;
      }
    }
  }
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (dropped[i]) continue;
    if (!first) out += '\n';
    out.append(lines[i]);
    first = false;
  }
  return out;
}

fs::path backup(const fs::path& file, std::string_view contents) {
  const fs::path folder = TobriskPaths::backupsDirectory();
  TobriskPaths::ensureDirectory(folder);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const std::string base = file.filename().string() + "-" + std::to_string(seconds);
  // Two changes in one second each keep their own copy; a planted link is never followed.
  for (int n = 1; n < 1000; ++n) {
    fs::path copy = folder / (n == 1 ? base : base + "-" + std::to_string(n));
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      throwErrno("Couldn't back up " + file.string() + " to " + copy.string(), errno);
    }
    if (!FileIO::writeAll(fd.get(), contents) || ::close(fd.release()) == -1) {
      int error = errno;
      ::unlink(copy.c_str());
      throwErrno("Couldn't back up " + file.string() + " to " + copy.string(), error);
    }
    return copy;
  }
  throw Error("Couldn't back up " + file.string() + ": too many copies this second");
}

}  // namespace tobrisk::ShellIntegration
