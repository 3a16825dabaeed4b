#include "tools/CommandLineTool.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "session/AlertClient.h"
#include "session/AlertValidator.h"
#include "foundation/FileIO.h"
#include "tools/RunCommand.h"
#include "tools/ShellEvents.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"

namespace tobrisk::CommandLineTool {

namespace {
// How long `alert` waits for the app's answer.
constexpr double alertTimeout = 3.0;
}  // namespace

std::map<std::string, std::string> terminalEnvironment() {
  std::map<std::string, std::string> env;
  for (const char* name :
       {"TERM_PROGRAM", "TERM_SESSION_ID", "ITERM_SESSION_ID", "TMUX", "__CFBundleIdentifier"}) {
    if (const char* value = std::getenv(name)) env.emplace(name, Text::repairUTF8(value));
  }
  return env;
}

std::string currentFolder() {
  std::string folder;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    folder = Text::repairUTF8(cwd);
    ::free(cwd);
  }
  return folder;
}

double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void say(std::string_view message) {
  std::string line = "tobrisk: ";
  line.append(message);
  line += '\n';
  FileIO::writeAll(2, line);
}

int usage() {
  FileIO::writeAll(2, usageText);
  return usageStatus;
}

int alert(const std::vector<std::string>& arguments) {
  AlertRequest request;
  try {
    request = AlertValidator::make(arguments, TobriskPaths::home().string());
  } catch (const AlertRejection& rejection) {
    say("refused: " + rejection.description());
    return usageStatus;
  }
  AlertOutcome outcome = AlertClient::send(request, TobriskPaths::alertSocket(), alertTimeout);
  if (outcome.kind() != AlertOutcome::Kind::shown) say(outcome.message());
  return outcome.exitCode();
}

int main(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage();
  const std::string& word = arguments.front();
  std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (word == "shell" || word == "alert") {
    // Their words end up in records and on the wire, which hold UTF-8 only. `run` passes its
    // words to the command unchanged.
    for (std::string& w : rest) {
      if (!Text::isValidUTF8(w)) w = Text::repairUTF8(w);
    }
  }
  if (word == "shell") {
    // A support folder that another user can change is treated as none: nothing is written.
    if (!TobriskPaths::supportProblem()) ShellEvents::runShellEvent(rest);
    return 0;
  }
  if (word == "alert") return alert(rest);
  if (word == "run") {
    if (!rest.empty() && rest.front() == "--") rest.erase(rest.begin());
    if (rest.empty()) return usage();
    return RunCommand::run(rest);
  }
  return usage();
}

}  // namespace tobrisk::CommandLineTool
