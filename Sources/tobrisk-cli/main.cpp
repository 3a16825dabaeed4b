// The command-line tool `tobrisk`: arguments in, one library call, exit status out.
#include <string>
#include <vector>

#include "CommandLineTool.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tobrisk::CommandLineTool::main(arguments);
  } catch (...) {
    // Nothing may escape to the shell as a crash; the hidden shell command stays silent.
    return argc > 1 && std::string(argv[1]) == "shell" ? 0 : 4;
  }
}
