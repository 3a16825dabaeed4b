#include "activity/DeploymentClassifier.h"

#include "foundation/Text.h"

namespace tobrisk {

std::string_view rawValue(DeploymentState state) {
  switch (state) {
    case DeploymentState::deploying:
      return "deploying";
    case DeploymentState::succeeded:
      return "succeeded";
    case DeploymentState::failed:
      return "failed";
  }
  return "deploying";
}

namespace {

std::optional<DeploymentState> stateOf(std::string_view state) {
  if (state == "queued" || state == "pending" || state == "in_progress")
    return DeploymentState::deploying;
  if (state == "success") return DeploymentState::succeeded;
  if (state == "failure" || state == "error") return DeploymentState::failed;
  return std::nullopt;
}

// The first candidate that has a value decides, even when that value is empty.
std::optional<std::string> firstGiven(const std::optional<std::string>& a,
                                      const std::optional<std::string>& b,
                                      const std::optional<std::string>& c) {
  const std::optional<std::string>& chosen = a ? a : b ? b : c;
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen;
}

bool isSpaceOrTab(char32_t c) { return Text::isWhitespace(c) && !Text::isNewline(c); }

}  // namespace

std::optional<DeploymentEvent> DeploymentClassifier::classify(
    const GitHubDeployment& deployment, const GitHubDeploymentStatus& status) {
  const std::optional<DeploymentState> state = stateOf(status.state);
  if (!state) return std::nullopt;
  DeploymentEvent event;
  event.state = *state;
  // An empty environment of the status does not fall back to the deployment's.
  event.environment = status.environment.value_or(deployment.environment.value_or(""));
  if (event.environment.empty()) event.environment = "Deploy";
  if (*state == DeploymentState::succeeded) {
    event.url = firstGiven(status.environmentURL, status.targetURL, status.logURL);
  } else {
    event.url = firstGiven(status.logURL, status.targetURL, status.environmentURL);
  }
  event.note = oneLine(status.description);
  return event;
}

std::optional<std::string> DeploymentClassifier::oneLine(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::u32string scalars = Text::decode(*text);
  // The first non-empty line.
  std::size_t begin = 0;
  while (begin < scalars.size() && Text::isNewline(scalars[begin])) ++begin;
  if (begin == scalars.size()) return std::nullopt;
  std::size_t end = begin;
  while (end < scalars.size() && !Text::isNewline(scalars[end])) ++end;
  while (begin < end && isSpaceOrTab(scalars[begin])) ++begin;
  while (end > begin && isSpaceOrTab(scalars[end - 1])) --end;
  if (begin == end) return std::nullopt;
  const std::string line = Text::encode(std::u32string_view(scalars).substr(begin, end - begin));
  const std::string_view kept = Text::prefixGraphemes(line, 120);
  if (kept.size() == line.size()) return line;
  return std::string(kept) + "\u2026";
}

}  // namespace tobrisk
