#pragma once

#include <filesystem>
#include <optional>

#include "session/ApprovalMessages.h"

namespace tobrisk::ApprovalClient {

// One approval exchange with the app: sends the request as one line and waits up to `timeout`
// seconds in all for one response line. Nothing on every failure: a request whose JSON is
// ApprovalWire::maxLine bytes or longer (no socket is opened), no app, a listener of another
// user, a closed or silent connection, an overlong or unreadable answer. Blocks the caller.
std::optional<ApprovalResponse> ask(const ApprovalRequest& request, double timeout,
                                    const std::filesystem::path& socketPath);

}  // namespace tobrisk::ApprovalClient
