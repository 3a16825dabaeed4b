#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installers/HookTarget.h"
#include "foundation/OrderedJSON.h"
#include "session/SessionRecord.h"

// Installs, checks and removes the system's hooks in the agents' configuration files. Everything
// that is not the system's survives: other keys and their order, duplicate keys, number text,
// foreign hooks, the file's indentation and line ending, a missing final newline, the file's mode
// and a symbolic link. A file that cannot be read or parsed is never written. Stateless; runs on
// the caller's thread; takes no lock.
namespace tobrisk::HookInstaller {

// The answer of status.
struct Status {
  enum class Kind { unreadable, notInstalled, installed, stale };
  Kind kind = Kind::notInstalled;
  std::string message;  // unreadable only: why the file could not be read or parsed

  static Status unreadable(std::string message) { return {Kind::unreadable, std::move(message)}; }
  static Status notInstalled() { return {Kind::notInstalled, {}}; }
  static Status installed() { return {Kind::installed, {}}; }
  static Status stale() { return {Kind::stale, {}}; }

  bool operator==(const Status&) const = default;
};

// "installed", "notInstalled", "stale", or "unreadable: " and the message.
std::string describe(const Status& status);

using KeyPath = std::vector<std::string>;

// The value at a key path (the first member of each key); nullptr when a step is missing or not an
// object. An empty path yields the value itself.
const JSONValue* valueAt(const JSONValue& value, const KeyPath& path);
// Sets (or with nullopt removes) the member at a key path, creating objects on the way; a member
// that is not an object on the way is replaced by one. An empty path does nothing.
void setAt(JSONValue& value, const KeyPath& path, std::optional<JSONValue> newValue);

// The installed command line: the marker, the single-quoted relay path, "--source" and the
// source's name, and for claude and codex "--ppid" "$PPID" for the agent's shell to expand.
std::string command(Source source, const std::filesystem::path& hookPath);

// The relay path inside single quotes for /bin/sh, each ' written as '\''.
std::string shellQuoted(std::string_view text);

// An object whose command text (its first "command" member, or without one its first "bash"
// member, as a string) holds both the marker and the relay's file name.
bool isOwnEntry(const JSONValue& entry);

// Own entries under the container, in both layouts: nested groups {"hooks": [entries]} and flat
// entries standing in the event lists.
std::vector<std::string> managedCommands(const JSONValue& document, const KeyPath& container);
std::vector<std::string> installedEvents(const JSONValue& document, const KeyPath& container);
// The first own entry's "timeout" (else "timeoutSec") under the event, when it is a decimal
// integer.
std::optional<std::int64_t> managedTimeout(const JSONValue& document, const KeyPath& container,
                                           std::string_view event);

// The document with the system's old entries removed and one group per event appended (after any
// foreign group). Each entry's time-out is 130 for a blocking event, 3 for a clamped one, else 5.
JSONValue installing(JSONValue document, const std::vector<std::string>& events,
                     std::string_view command, const KeyPath& container,
                     const std::optional<KeyPath>& enableFlag,
                     const std::set<std::string>& blocking,
                     const std::set<std::string>& clamped = {});
// The document without the system's entries; unchanged (equal) when it held none.
JSONValue removing(JSONValue document, const KeyPath& container);

struct Document {
  JSONValue value;
  bool trailingNewline = true;
  OrderedJSON::Layout layout;  // the file's own indentation and line ending, kept on rewrite
};

// Nothing when no file is at the path; an empty or white-space-only file reads as an empty object.
// Throws tobrisk::Error when the file cannot be read or is not UTF-8, JSONParseError when it is
// not JSON.
std::optional<Document> read(const std::filesystem::path& url);

// Copies the target's file into {support}/backups as {source}-{file name}.{UTC time}.bak (never
// replacing an earlier backup) and prunes that folder. Nothing when the file does not exist.
// Throws; a failed backup leaves the configuration alone because callers stop there.
void backup(const HookTarget& target);
void pruneBackups(const std::filesystem::path& folder, std::size_t keep,
                  std::chrono::system_clock::time_point now);

// Renders the value in the layout (two spaces and line feeds for a new file), with a final line
// ending when asked, and replaces the file atomically: links followed, permission bits kept,
// folders created. Throws tobrisk::Error.
void write(const JSONValue& value, const std::filesystem::path& url, bool trailingNewline,
           const OrderedJSON::Layout& layout = {});
void writeText(std::string_view text, const std::filesystem::path& url);

// The UTF-8 text of a file for a status check, or the status it already decides: notInstalled when
// absent, unreadable with the read error's text, unreadable("not UTF-8").
std::variant<std::string, Status> readForStatus(const std::filesystem::path& url);

// Deletes the file (a link itself, not its target); a missing file is no error. Throws Error.
void deleteFile(const std::filesystem::path& url);

// A regular file the caller may execute.
bool isExecutableFile(const std::filesystem::path& path);

// The entry points: pick the installer by the target's kind. status never fails and changes
// nothing; install and uninstall throw tobrisk::Error with a sentence for the settings window.
Status status(const HookTarget& target, const std::filesystem::path& hookPath);
void install(const HookTarget& target, const std::filesystem::path& hookPath);
void uninstall(const HookTarget& target);

// The installer of the json kind.
Status jsonStatus(const HookTarget& target, const std::filesystem::path& hookPath);
void jsonInstall(const HookTarget& target, const std::filesystem::path& hookPath);
void jsonUninstall(const HookTarget& target);

}  // namespace tobrisk::HookInstaller
