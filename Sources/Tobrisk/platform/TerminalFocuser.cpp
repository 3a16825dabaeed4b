#include "platform/TerminalFocuser.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "session/ProcessInspector.h"
#include "app/Shell.h"

namespace tobrisk {

namespace {

// tmux finds its server through the app's own TMUX_TMPDIR and uid, as a shell of the user would.
Shell::Environment appEnvironment() {
  Shell::Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos)
      env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

std::optional<std::string> runTmux(const std::string& tmux,
                                   const std::vector<std::string>& arguments) {
  std::optional<Shell::Result> result = Shell::runBlocking(
      tmux, arguments, std::nullopt, Shell::childEnvironment(appEnvironment(), {}),
      TerminalFocuser::tmuxTimeout);
  if (!result || result->status != 0) return std::nullopt;
  return result->output;
}

}  // namespace

TerminalFocuser::TerminalFocuser(WindowSystem& windows) : windows_(windows) {}

bool TerminalFocuser::isPaneTTY(std::string_view tty) {
  constexpr std::string_view prefix = "/dev/pts/";
  if (!tty.starts_with(prefix)) return false;
  const std::string_view digits = tty.substr(prefix.size());
  return !digits.empty() && digits.size() <= 6 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<TerminalFocuser::Found> TerminalFocuser::windowOfAncestor(
    std::int32_t pid, const std::vector<ClientWindow>& windows) {
  for (int step = 0; step < maxAncestors && pid > 1; ++step) {
    std::optional<Found> found;
    for (const ClientWindow& window : windows) {
      if (window.pid != pid) continue;
      if (found) {
        found->onlyWindowOfItsProcess = false;
        break;
      }
      found = Found{window.id, true};
    }
    if (found) return found;
    std::optional<ProcessInspector::Info> info = ProcessInspector::info(pid);
    if (!info || info->parentPID == pid) return std::nullopt;
    pid = info->parentPID;
  }
  return std::nullopt;
}

bool TerminalFocuser::raise(std::int32_t pid, bool* onlyWindow) {
  std::optional<Found> found = windowOfAncestor(pid, windows_.clientWindows());
  if (!found || !windows_.activate(found->window)) return false;
  if (onlyWindow != nullptr) *onlyWindow = found->onlyWindowOfItsProcess;
  return true;
}

bool TerminalFocuser::selectPane(const std::string& tmux, const std::string& tty, bool& raised) {
  std::optional<std::string> panes =
      runTmux(tmux, {"list-panes", "-a", "-F", "#{pane_id} #{session_id} #{pane_tty}"});
  if (!panes) return false;
  std::istringstream lines(*panes);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string pane, session, paneTTY;
    if (!(fields >> pane >> session >> paneTTY) || paneTTY != tty) continue;
    if (!pane.starts_with('%') || !session.starts_with('$')) continue;
    const bool selected = runTmux(tmux, {"select-window", "-t", pane}).has_value() &&
                          runTmux(tmux, {"select-pane", "-t", pane}).has_value();
    // The pane is chosen inside tmux; a terminal attached to its session shows it.
    if (std::optional<std::string> clients =
            runTmux(tmux, {"list-clients", "-t", session, "-F", "#{client_pid}"})) {
      std::istringstream pids(*clients);
      std::int32_t client = 0;
      while (!raised && pids >> client) raised = raise(client);
    }
    return selected;
  }
  return false;
}

FocusResult TerminalFocuser::focus(const SessionRecord& record) {
  // A process id that no longer names the agent leads to nobody's window.
  std::optional<std::int32_t> agent;
  if (record.pid && ProcessInspector::isAlive(*record.pid, record.pidStartTime))
    agent = *record.pid;

  if (record.host.tmux) {
    bool raised = false;
    if (record.host.tty && isPaneTTY(*record.host.tty)) {
      if (std::optional<std::string> tmux = Shell::find("tmux")) {
        // The pane counts as shown only once a terminal attached to it came forward: a pane
        // selected in a detached session is nothing the user sees.
        if (selectPane(*tmux, *record.host.tty, raised) && raised) return FocusResult::tabSelected;
      }
    }
    if (!raised && agent) raised = raise(*agent);
    return raised ? FocusResult::appOnly : FocusResult::failed;
  }

  if (!agent) return FocusResult::failed;
  bool onlyWindow = false;
  if (!raise(*agent, &onlyWindow)) return FocusResult::failed;
  return onlyWindow ? FocusResult::tabSelected : FocusResult::appOnly;
}

}  // namespace tobrisk
