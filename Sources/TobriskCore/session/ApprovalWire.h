#pragma once

#include <optional>
#include <string>

#include "session/ApprovalMessages.h"

namespace tobrisk::ApprovalWire {

// The decision in the asking agent's own JSON (copilot, devin, grok's answered questions, and the
// permission-request form of every other agent): compact, keys sorted, no line feed. Nothing means
// print nothing, so the agent asks in its own terminal: every `ask`, and every response that
// cannot be rendered for that agent. Pure.
std::optional<std::string> hookOutput(const ApprovalRequest& request,
                                      const ApprovalResponse& response);

// The reason given to the agent when a response without a message denies.
inline constexpr std::string_view defaultDenyMessage = "Denied from the Tobrisk notch";

}  // namespace tobrisk::ApprovalWire
