#include "session/ApprovalClient.h"

#include "session/LineSocketClient.h"

namespace tobrisk::ApprovalClient {

std::optional<ApprovalResponse> ask(const ApprovalRequest& request, double timeout,
                                    const std::filesystem::path& socketPath) {
  std::string line = encodeApprovalRequest(request);
  if (line.size() >= ApprovalWire::maxLine) return std::nullopt;
  line += '\n';
  const LineSocketClient::Result result = LineSocketClient::exchange(
      socketPath, line,
      {.timeout = timeout, .readBlock = 4096, .maxReply = ApprovalWire::maxLine, .maxWaitMs = 0});
  if (result.status != LineSocketClient::Result::Status::answered) return std::nullopt;
  return decodeApprovalResponse(result.line);
}

}  // namespace tobrisk::ApprovalClient
