// The command-line tool `tobrisk`: arguments in, one library call, exit status out.
#include <exception>
#include <string>
#include <vector>

#include "tools/CommandLineTool.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tobrisk::CommandLineTool::main(arguments);
  } catch (const std::exception& error) {
    // The hidden shell command stays silent whatever happens; the others say what went wrong.
    if (command == "shell") return 0;
    tobrisk::CommandLineTool::say(error.what());
  } catch (...) {
    if (command == "shell") return 0;
  }
  return command == "run" ? 127 : 4;
}
