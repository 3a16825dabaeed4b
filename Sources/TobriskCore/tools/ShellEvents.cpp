#include "tools/ShellEvents.h"

#include <charconv>
#include <cmath>

#include "tools/CommandLineTool.h"
#include "session/Redactor.h"
#include "tools/RunCommand.h"
#include "session/SessionStore.h"
#include "installers/ShellCommandFilter.h"
#include "session/TobriskPaths.h"

namespace tobrisk::ShellEvents {
namespace {

// A leading "+" is allowed, as long as a digit follows it.
std::string_view withoutPlus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
  text = withoutPlus(text);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseFinite(std::string_view text) {
  text = withoutPlus(text);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

void handle(const std::vector<std::string>& words, const Context& context);

}  // namespace

bool ShellEvent::failed() const {
  return phase == Phase::end && exit && *exit != 0 && *exit != 130 && *exit != 143;
}

std::optional<ShellEvent> parse(const std::vector<std::string>& words) {
  if (words.empty() || (words[0] != "start" && words[0] != "end")) return std::nullopt;
  ShellEvent event;
  event.phase = words[0] == "start" ? Phase::start : Phase::end;
  std::map<std::string_view, std::string_view> options;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      for (std::size_t j = i + 1; j < words.size(); ++j) {
        if (j > i + 1) event.command += ' ';
        event.command += words[j];
      }
      break;
    }
    if (word.starts_with("--") && i + 1 < words.size()) {
      options[std::string_view(word).substr(2)] = words[i + 1];
      ++i;
    }
  }
  auto option = [&options](std::string_view name) -> std::optional<std::string_view> {
    auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  };
  if (auto exit = option("exit")) event.exit = parseInt32(*exit);
  std::optional<std::int32_t> pid = option("pid") ? parseInt32(*option("pid")) : std::nullopt;
  std::optional<double> started = option("start") ? parseFinite(*option("start")) : std::nullopt;
  if (!pid || !started) return std::nullopt;
  event.pid = *pid;
  event.started = *started;
  if (auto cwd = option("cwd")) event.cwd = std::string(*cwd);
  return event;
}

std::string sessionID(std::int32_t pid) { return "sh-" + std::to_string(pid); }

std::string programWord(std::string_view command) {
  std::size_t i = 0;
  while (i < command.size()) {
    std::size_t space = command.find(' ', i);
    std::size_t end = space == std::string_view::npos ? command.size() : space;
    std::string_view word = command.substr(i, end - i);
    if (!word.empty() && word.find('=') == std::string_view::npos) return std::string(word);
    i = end + 1;
  }
  return std::string(command);
}

Context processContext(bool withCurrentFolder) {
  Context context;
  context.sessionsFolder = TobriskPaths::sessionsDirectory();
  if (withCurrentFolder) context.currentFolder = CommandLineTool::currentFolder();
  context.environment = CommandLineTool::terminalEnvironment();
  context.now = [] { return CommandLineTool::now(); };
  context.processInfo = [](std::int32_t pid) { return ProcessInspector::info(pid); };
  context.postChangeNotification = [] { SessionStore::postChangeNotification(); };
  return context;
}

void runShellEvent(const std::vector<std::string>& words) {
  try {
    // Most commands are not tracked, and the zsh integration always names the folder: nothing of
    // the process is read that the event does not need.
    const std::optional<ShellEvent> event = parse(words);
    if (!event || !ShellCommandFilter::isTracked(event->command, event->failed())) return;
    runShellEvent(words, processContext(!event->cwd));
  } catch (const std::exception&) {
    // The shell never hears of a problem.
  }
}

void runShellEvent(const std::vector<std::string>& words, const Context& context) {
  try {
    handle(words, context);
  } catch (const std::exception&) {
    // The shell never hears of a problem.
  }
}

namespace {

void handle(const std::vector<std::string>& words, const Context& context) {
  std::optional<ShellEvent> event = parse(words);
  if (!event || !ShellCommandFilter::isTracked(event->command, event->failed())) return;

  const std::string folder = event->cwd.value_or(context.currentFolder);
  const std::string summaryText = Redactor::redact(event->command, std::nullopt);
  const std::string program = programWord(event->command);
  std::optional<ProcessInspector::Info> shell = context.processInfo(event->pid);
  if (!shell) return;

  const double now = context.now();
  const std::optional<std::string> provider = ShellCommandFilter::deployProvider(event->command);
  const std::string id = sessionID(event->pid);
  const HostInfo host = HostInfo::fromEnvironment(context.environment, shell->tty);
  const std::string tool =
      provider ? std::string("Deploy") : std::string(ShellCommandFilter::programName(program));
  const std::string startSummary = provider ? *provider : summaryText;

  try {
    SessionStore::update(Source::build, id, context.sessionsFolder,
                         [&](std::optional<SessionRecord>& stored) {
      // A start that comes after the end of its own command, or after a later command of this
      // shell was recorded (the zsh script leaves a start job running once the minimum has
      // passed), is stale.
      if (event->phase == Phase::start && stored && stored->turnStartedAt &&
          (*stored->turnStartedAt > event->started ||
           (*stored->turnStartedAt == event->started && stored->lastEvent == "shell-end")))
        return;
      if (!stored) stored = SessionRecord(Source::build, id, folder, now);
      SessionRecord& r = *stored;
      r.cwd = folder;
      r.tool = tool;
      r.turnStartedAt = event->started;
      r.updatedAt = now;
      r.host = host;
      r.pid = event->pid;
      r.pidStartTime = shell->startTime;
      if (event->phase == Phase::start) {
        r.state = SessionState::working;
        r.summary = startSummary;
        r.detail.reset();
        r.exitCode.reset();
        r.stateSince = event->started;
        r.lastEvent = "shell-start";
        r.logPath.reset();
        return;
      }
      const std::int32_t code = event->code();
      r.state = RunCommand::finishedState(code);
      if (code == 0) {
        r.summary = startSummary;
        r.detail.reset();
      } else {
        r.summary = (provider ? *provider + ": exit " : std::string("exit ")) + std::to_string(code);
        r.detail = summaryText;
      }
      r.exitCode = code;
      r.stateSince = now;
      r.lastEvent = "shell-end";
    });
  } catch (const std::exception&) {
    // The shell never hears of a failed update; the notification still goes out.
  }
  context.postChangeNotification();
}

}  // namespace

}  // namespace tobrisk::ShellEvents
