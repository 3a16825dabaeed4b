// libFuzzer target over the relay's input handling: the first byte picks the agent, the rest is
// standard input. Whatever the bytes, the relay's steps must not crash, a request must survive its
// own wire form unchanged, and every decision it prints must be one line of JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "session/ApprovalMessages.h"
#include "session/ApprovalWire.h"
#include "session/HookEvent.h"
#include "tools/HookRelay.h"
#include "foundation/OrderedJSON.h"
#include "session/SessionRecord.h"

namespace {

using namespace tobrisk;

void checkOutput(const ApprovalRequest& request, const ApprovalResponse& response) {
  const std::optional<std::string> output = ApprovalWire::hookOutput(request, response);
  if (!output) return;
  if (output->empty() || output->find('\n') != std::string::npos) std::abort();
  try {
    if (!OrderedJSON::parse(*output).isObject()) std::abort();
  } catch (const Error&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Source source = allSources[data[0] % allSources.size()];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // The same bytes as a command line, split at spaces.
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < input.size() && arguments.size() < 16;) {
    const std::size_t end = std::min(input.find(' ', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  (void)HookRelay::parseArguments(arguments, 2);

  const std::optional<HookEvent> event = HookEvent::parse(input);
  if (!event) return 0;
  const ProcessInspector::Info agent{4242, 1, "claude", 1700000000.5, "/dev/pts/1"};
  const HookRelay::Environment environment = {{"TERM_PROGRAM", "tmux"}, {"TMUX", ""}};
  std::optional<SessionRecord> stored;
  HookRelay::applyEvent(stored, *event, source, 1700000001, agent, environment);
  if (stored) {
    (void)encodeRecord(*stored);
    HookRelay::applyEvent(stored, *event, source, 1700000002, std::nullopt, environment);
  }

  if (!HookRelay::asksHere(*event, source)) return 0;
  const std::optional<ApprovalRequest> request =
      HookRelay::makeRequest(*event, source, "6F9619FF-8B86-4011-B42D-00C04FC964FF");
  if (!request) return 0;
  if (decodeApprovalRequest(encodeApprovalRequest(*request)) != request) std::abort();

  std::vector<std::string> answers;
  if (request->questions) answers.assign(request->questions->size(), "An answer");
  for (ApprovalDecision decision : {ApprovalDecision::allow, ApprovalDecision::allowAlways,
                                    ApprovalDecision::deny, ApprovalDecision::ask}) {
    checkOutput(*request, {decision, std::nullopt, answers});
    checkOutput(*request, {decision, std::string(input.substr(0, 64)), std::nullopt});
  }
  return 0;
}
