#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/SessionRecord.h"

// `tobrisk run`: a command run as a tracked build session. Its output still reaches the terminal
// as it comes, a copy goes to {support}/logs/{id}.log (mode 0600), and a build record says while it
// runs and afterwards how it went, with the most telling error line.
namespace tobrisk::RunCommand {

// The state a finished command leaves: done for 0, ended for 130 and 143 (interrupted or
// terminated), failed for anything else.
SessionState finishedState(std::int32_t result);

// 128 plus the signal number when a signal ended the command, else its exit status.
std::int32_t resultFromWaitStatus(int status);

// "run-" and 8 random lower-case hexadecimal digits.
std::string makeRunID();

// Runs the command (its word, looked up in PATH, and its arguments; never empty) with the
// terminal's input and default signal actions and an empty signal mask, forwards terminate and
// hang-up to it, and returns the tool's exit status: the command's result, or 127 when it cannot
// be started. Ignores interrupts and broken pipes for the rest of the process's life.
int run(const std::vector<std::string>& command);

}  // namespace tobrisk::RunCommand
