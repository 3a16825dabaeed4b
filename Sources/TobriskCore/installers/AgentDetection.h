#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "session/SessionRecord.h"

// Which coding agents are on the machine, told by the folders they keep in the home folder.
namespace tobrisk::AgentDetection {

// The agent's folder under home (.claude, .config/devin, .kimi, ...); nothing for sources that are
// not agents.
std::optional<std::filesystem::path> configDirectory(Source source,
                                                     const std::filesystem::path& home);

// The agents whose folder exists (a file of that name counts too; for kimi .kimi-code stands in
// for a missing .kimi), in the order of the agents' list. Reads nothing; never fails.
std::vector<Source> detected(const std::filesystem::path& home);

}  // namespace tobrisk::AgentDetection
