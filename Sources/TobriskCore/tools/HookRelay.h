#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/ApprovalMessages.h"
#include "session/HookEvent.h"
#include "session/ProcessInspector.h"
#include "session/SessionRecord.h"

// The hook relay `tobrisk-hook`: one agent hook event in, that session's record updated and
// announced, and for a permission request or question the app's decision printed in the agent's
// own format. Every path ends with exit status 0 and nothing on standard error.
namespace tobrisk::HookRelay {

using Environment = std::map<std::string, std::string>;

// Longest hook event read; a larger input is drained and dropped. Tool inputs hold whole files,
// so this is generous, but it bounds the memory an agent (or anything on the pipe) can make us use.
inline constexpr std::size_t maxInputBytes = 16 * 1024 * 1024;
// Seconds the ordinary path may take before the alarm ends the process.
inline constexpr unsigned alarmSeconds = 2;
// Seconds to wait for the app's decision: below the agents' 130-second hook time-out.
inline constexpr double approvalTimeout = 125;

struct Arguments {
  Source source = Source::claude;
  std::int32_t parentPID = 0;
  bool operator==(const Arguments&) const = default;
};

// "--statusline" anywhere in argv (the program's own path included).
bool wantsStatusLine(const std::vector<std::string>& argv);

// "--source NAME" and "--ppid N" among the arguments after the program's path. A value is always
// consumed, even when ignored (unknown source, pid below 2, not a decimal int32); a later valid
// value wins; an option without a value and any other argument are ignored.
Arguments parseArguments(const std::vector<std::string>& arguments, std::int32_t parentPID);

// The agents that name themselves in the environment (presence counts, an empty value too):
// GROK_HOOK_EVENT, then COMMANDCODE_HOOK_EVENT override any source; DEVIN_PROJECT_DIR and
// QWEN_PROJECT_DIR only a claude source. Nothing for CURSOR_PROJECT_DIR on a claude source: an
// agent whose events are not ours.
std::optional<Source> detectSource(Source fromArguments, const Environment& environment);

// The store transform: applies the event to the stored record (or a new one) and, only when the
// state machine accepts it, stores it with the terminal and the agent's pid and start time. An
// event the machine refuses empties `stored`, so the store writes nothing and the file stays.
void applyEvent(std::optional<SessionRecord>& stored, const HookEvent& event, Source source,
                double now, const std::optional<ProcessInspector::Info>& agent,
                const Environment& environment);

// A permission request of an agent that supports approvals, or grok's question tool.
bool asksHere(const HookEvent& event, Source source);

// The request for the app; nothing when a question tool brings no usable questions (the agent then
// asks in its terminal).
std::optional<ApprovalRequest> makeRequest(const HookEvent& event, Source source, std::string id);

// A random version-4 UUID, upper-case: "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string randomUUID();

// What the event mode takes from the process, so it can run against fakes.
struct Context {
  std::vector<std::string> arguments;  // without the program's path
  std::int32_t parentPID = 0;
  Environment environment;
  // All of standard input, or nothing when it is longer than maxInputBytes.
  std::function<std::optional<std::string>()> readInput;
  std::function<double()> now;
  std::function<std::optional<ProcessInspector::Info>(std::int32_t)> findAgent;
  std::function<std::filesystem::path()> sessionsFolder;
  std::function<void()> postChangeNotification;
  std::function<void()> cancelAlarm;  // before a wait for the app
  std::function<std::optional<ApprovalResponse>(const ApprovalRequest&)> ask;
};

// The event mode, steps after the alarm is set: returns the line to print (line feed included)
// or nothing. Never throws; a store failure only skips the notification.
std::optional<std::string> runEvent(const Context& context);

// The status-line mode of an earlier installation (StatusLineMode::run): its exit status.
int runStatusLine();

// The whole program: signals, mode, the real process context, output. Always returns 0 in
// event mode.
int main(int argc, char** argv);

}  // namespace tobrisk::HookRelay
