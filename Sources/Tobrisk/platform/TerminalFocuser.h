#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/SessionRecord.h"
#include "platform/WindowSystem.h"

namespace tobrisk {

// What bringing a session's terminal to the front achieved.
enum class FocusResult {
  tabSelected,  // the session's own tmux pane (in a terminal raised with it), or its terminal's
                // only window, is in front
  appOnly,      // a terminal window was raised, but not one known to show the session
  failed,       // no terminal of the session was found
};

// Takes the user back to where an agent runs. Inside tmux it selects the window and pane whose
// tty is the session's and raises the terminal of a client attached to that session; otherwise it
// raises the X11 window of the nearest ancestor of the agent's process that owns one. A terminal
// is never launched, and every argument to tmux is a separate argument. Main thread only; runs
// tmux synchronously with a short time-out. The window system must outlive it.
class TerminalFocuser {
 public:
  // Seconds each tmux call may take.
  static constexpr double tmuxTimeout = 2.0;
  // Process parents climbed from the agent in search of a window.
  static constexpr int maxAncestors = 32;

  explicit TerminalFocuser(WindowSystem& windows);

  FocusResult focus(const SessionRecord& record);

  // Whether the text is a pseudo-terminal path ("/dev/pts/" and 1 to 6 digits), the only form a
  // tmux pane has; nothing else is matched against tmux's answers.
  static bool isPaneTTY(std::string_view tty);

  // The window of the nearest process from `pid` upwards that announces one: among several of one
  // process, the topmost. Nothing when no process on the way owns a window.
  struct Found {
    std::uint32_t window = 0;
    bool onlyWindowOfItsProcess = false;
  };
  static std::optional<Found> windowOfAncestor(std::int32_t pid,
                                               const std::vector<ClientWindow>& windows);

 private:
  // Selects the pane; raises a terminal showing its session. True when the pane was selected.
  bool selectPane(const std::string& tmux, const std::string& tty, bool& raised);
  bool raise(std::int32_t pid, bool* onlyWindow = nullptr);

  WindowSystem& windows_;
};

}  // namespace tobrisk
