#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "session/SessionRecord.h"

namespace tobrisk {

// Where and how one agent's hooks are installed: a fixed value, never read from a setting. Built
// from its fields in order; the fields after `events` may be left out.
struct HookTarget {
  // The file format, which picks the installer.
  enum class Kind { json, copilot, kimiTOML, piExtension };

  // Seconds an agent waits for a blocking event's command: longer than the relay's approval wait.
  static constexpr int blockingTimeout = 130;
  static constexpr int defaultTimeout = 5;
  // Codex clamps the time-out of some hooks to this and warns on every start when asked for more.
  static constexpr int clampedTimeout = 3;

  Source source = Source::claude;
  std::filesystem::path fileURL;
  std::vector<std::string> events;  // registered in this order
  bool ownsFile = false;            // the system may delete the file when its last entry goes
  Kind kind = Kind::json;
  std::vector<std::string> container = {"hooks"};      // key path of the per-event lists
  std::optional<std::vector<std::string>> enableFlag;  // key path set to true on install
  std::set<std::string> blockingEvents;                // the agent waits for an answer
  std::set<std::string> clampedEvents;                 // get clampedTimeout instead of 5

  HookTarget() = default;
  HookTarget(Source source, std::filesystem::path fileURL, std::vector<std::string> events,
             bool ownsFile = false, Kind kind = Kind::json,
             std::vector<std::string> container = {"hooks"},
             std::optional<std::vector<std::string>> enableFlag = std::nullopt,
             std::set<std::string> blockingEvents = {}, std::set<std::string> clampedEvents = {});

  // The time-out written for an event's entry: 130 when blocking, 3 when clamped, else 5.
  int timeout(std::string_view event) const;

  // The nine targets, computed from the home folder at the moment of the call.
  static HookTarget claude();
  static HookTarget codex();
  static HookTarget grok();
  static HookTarget commandCode();
  static HookTarget devin();
  static HookTarget qwen();
  static HookTarget copilot();
  static HookTarget pi();
  static HookTarget kimi();

  // The target of an agent; sources that are not agents get the Claude target.
  static HookTarget target(Source source);

  bool operator==(const HookTarget&) const = default;
};

}  // namespace tobrisk
