#include "tools/HookRelay.h"

#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>

#include "session/ApprovalClient.h"
#include "session/ApprovalWire.h"
#include "session/EventReducer.h"
#include "foundation/FileIO.h"
#include "session/SessionStore.h"
#include "tools/StatusLineMode.h"
#include "session/TobriskPaths.h"

extern char** environ;

namespace tobrisk::HookRelay {

namespace {

std::optional<std::int32_t> parsePID(std::string_view text) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

bool has(const Environment& environment, const char* name) {
  return environment.find(name) != environment.end();
}

// All of standard input; over the limit the rest is drained so the agent's write does not fail,
// and the event is dropped.
std::optional<std::string> readStandardInput() {
  std::string input = FileIO::readAll(STDIN_FILENO, maxInputBytes + 1);
  if (input.size() <= maxInputBytes) return input;
  input.clear();
  input.shrink_to_fit();
  char scratch[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, scratch, sizeof scratch);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  return std::nullopt;
}

// Only what the relay reads: the agents' own variables and the terminal's for HostInfo. Copying
// the whole environment into a map would cost more than the rest of the argument handling.
constexpr std::array<std::string_view, 10> relayVariables = {
    "GROK_HOOK_EVENT", "COMMANDCODE_HOOK_EVENT", "DEVIN_PROJECT_DIR", "QWEN_PROJECT_DIR",
    "CURSOR_PROJECT_DIR", "TERM_PROGRAM", "TERM_SESSION_ID", "ITERM_SESSION_ID", "TMUX",
    "__CFBundleIdentifier"};

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (std::find(relayVariables.begin(), relayVariables.end(), name) == relayVariables.end()) {
      continue;
    }
    environment.emplace(std::string(name), std::string(text.substr(equals + 1)));
  }
  return environment;
}

double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Ends the process at once: no flushing, no clean-up, nothing printed.
void onAlarm(int) { ::_exit(0); }

}  // namespace

bool wantsStatusLine(const std::vector<std::string>& argv) {
  for (const std::string& argument : argv) {
    if (argument == "--statusline") return true;
  }
  return false;
}

Arguments parseArguments(const std::vector<std::string>& arguments, std::int32_t parentPID) {
  Arguments result{Source::claude, parentPID};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option != "--source" && option != "--ppid") continue;
    if (i + 1 >= arguments.size()) break;
    const std::string& value = arguments[++i];
    if (option == "--source") {
      if (std::optional<Source> source = sourceFromRawValue(value)) result.source = *source;
    } else if (std::optional<std::int32_t> pid = parsePID(value); pid && *pid >= 2) {
      result.parentPID = *pid;
    }
  }
  return result;
}

std::optional<Source> detectSource(Source fromArguments, const Environment& environment) {
  if (has(environment, "GROK_HOOK_EVENT")) return Source::grok;
  if (has(environment, "COMMANDCODE_HOOK_EVENT")) return Source::commandcode;
  if (fromArguments != Source::claude) return fromArguments;
  if (has(environment, "DEVIN_PROJECT_DIR")) return Source::devin;
  if (has(environment, "QWEN_PROJECT_DIR")) return Source::qwen;
  if (has(environment, "CURSOR_PROJECT_DIR")) return std::nullopt;
  return fromArguments;
}

void applyEvent(std::optional<SessionRecord>& stored, const HookEvent& event, Source source,
                double now, const std::optional<ProcessInspector::Info>& agent,
                const Environment& environment) {
  try {
    SessionRecord copy = stored ? *stored : SessionRecord(source, event.sessionID, event.cwd, now);
    if (!EventReducer::apply(event, copy, now)) {
      // Nothing changed: leaving no record makes the store skip the write and its rename.
      stored.reset();
      return;
    }
    std::optional<std::string> tty = agent && agent->tty ? agent->tty : copy.host.tty;
    copy.host = HostInfo::fromEnvironment(environment, std::move(tty));
    if (agent) {
      copy.pid = agent->pid;
      copy.pidStartTime = agent->startTime;
    }
    stored = std::move(copy);
  } catch (...) {
    // The store's transform must not throw; a failure here leaves the record as it was.
  }
}

bool asksHere(const HookEvent& event, Source source) {
  if (event.name == "PermissionRequest") return supportsApprovals(source);
  return event.name == "PreToolUse" && event.isQuestionTool() && asksOnPreToolUse(source);
}

std::optional<ApprovalRequest> makeRequest(const HookEvent& event, Source source, std::string id) {
  std::optional<HookEvent::Questions> questions;
  if (supportsQuestions(source)) questions = event.questions();
  if (event.isQuestionTool() && !questions) return std::nullopt;
  ApprovalRequest request{std::move(id),
                          source,
                          event.sessionID,
                          event.cwd,
                          event.toolName,
                          event.toolSummary(),
                          event.permissionSuggestions,
                          std::nullopt,
                          std::nullopt};
  if (questions) {
    request.questions = std::move(questions->questions);
    request.questionsJSON = std::move(questions->json);
  }
  return request;
}

std::string randomUUID() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got == -1 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < sizeof bytes) {
    // No kernel randomness: still unique enough for one request id of this process.
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    const std::uint64_t mix[2] = {
        static_cast<std::uint64_t>(t.tv_sec) ^ (static_cast<std::uint64_t>(::getpid()) << 32),
        static_cast<std::uint64_t>(t.tv_nsec)};
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(mix[i / 8] >> ((i % 8) * 8));
    }
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::optional<std::string> runEvent(const Context& context) {
  const Arguments arguments = parseArguments(context.arguments, context.parentPID);
  const std::optional<Source> source = detectSource(arguments.source, context.environment);
  if (!source) return std::nullopt;

  const std::optional<std::string> input = context.readInput();
  if (!input) return std::nullopt;
  const std::optional<HookEvent> event = HookEvent::parse(*input);
  if (!event) return std::nullopt;

  const double now = context.now();
  const std::optional<ProcessInspector::Info> agent = context.findAgent(arguments.parentPID);
  bool updated = false;
  try {
    SessionStore::update(*source, event->sessionID, context.sessionsFolder(),
                         [&](std::optional<SessionRecord>& stored) {
                           applyEvent(stored, *event, *source, now, agent, context.environment);
                         });
    updated = true;
  } catch (...) {
    // The change is lost; an event that asks still goes to the app.
  }
  if (updated) context.postChangeNotification();

  if (!asksHere(*event, *source)) return std::nullopt;
  context.cancelAlarm();
  const std::optional<ApprovalRequest> request = makeRequest(*event, *source, randomUUID());
  if (!request) return std::nullopt;
  const std::optional<ApprovalResponse> response = context.ask(*request);
  if (!response) return std::nullopt;
  std::optional<std::string> output = ApprovalWire::hookOutput(*request, *response);
  if (!output) return std::nullopt;
  *output += '\n';
  return output;
}

int runStatusLine() { return StatusLineMode::run(); }

int main(int argc, char** argv) {
  // Whatever goes wrong, the agent must see exit status 0 and an empty standard error.
  std::set_terminate([] { ::_exit(0); });
  struct sigaction alarmAction {};
  alarmAction.sa_handler = onAlarm;
  sigemptyset(&alarmAction.sa_mask);
  ::sigaction(SIGALRM, &alarmAction, nullptr);
  // An agent may close our standard output before we answer.
  ::signal(SIGPIPE, SIG_IGN);

  // A support folder that another user can change is no support folder of ours: its records,
  // programs and saved status line could be theirs.
  if (TobriskPaths::supportProblem()) return 0;
  std::vector<std::string> all(argv, argv + (argc > 0 ? argc : 0));
  if (wantsStatusLine(all)) return runStatusLine();

  // The signal mask survives exec: an agent that holds SIGALRM would otherwise keep us waiting on
  // an open standard input for good.
  sigset_t alarmSignal;
  sigemptyset(&alarmSignal);
  sigaddset(&alarmSignal, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarmSignal, nullptr);
  ::alarm(alarmSeconds);
  try {
    Context context;
    if (!all.empty()) context.arguments.assign(all.begin() + 1, all.end());
    context.parentPID = static_cast<std::int32_t>(::getppid());
    context.environment = processEnvironment();
    context.readInput = readStandardInput;
    context.now = secondsSince1970;
    context.findAgent = [](std::int32_t pid) { return ProcessInspector::agentProcess(pid); };
    context.sessionsFolder = [] { return TobriskPaths::sessionsDirectory(); };
    context.postChangeNotification = [] { SessionStore::postChangeNotification(); };
    context.cancelAlarm = [] { ::alarm(0); };
    context.ask = [](const ApprovalRequest& request) {
      return ApprovalClient::ask(request, approvalTimeout, TobriskPaths::approvalSocket());
    };
    if (std::optional<std::string> output = runEvent(context)) {
      FileIO::writeAll(STDOUT_FILENO, *output);
    }
  } catch (...) {
    // Nothing reaches the agent but silence.
  }
  return 0;
}

}  // namespace tobrisk::HookRelay
