#include "activity/ServiceSpec.h"

#include "foundation/Text.h"
#include "foundation/ToolOutput.h"

namespace tobrisk {

namespace {

// Unicode category Zs, and tab.
bool isSpaceOrTab(char32_t c) {
  return c == '\t' || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Text::Decoded d = Text::decodeAt(text, begin);
    if (!isSpaceOrTab(d.scalar)) break;
    begin += d.length;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const Text::Decoded d = Text::decodeAt(text, i);
    i += d.length;
    if (!isSpaceOrTab(d.scalar)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::int64_t> portText(std::string_view text) {
  const std::optional<std::int64_t> port = ToolOutput::integer(trimSpacesAndTabs(text));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return port;
}

// Letters and numbers of any script (by each character's first code point), "_", "." and "-".
bool isContainerName(std::string_view name) {
  if (name.empty()) return false;
  for (std::string_view character : Text::graphemes(name)) {
    if (character == "_" || character == "." || character == "-") continue;
    const char32_t first = Text::decodeAt(character, 0).scalar;
    if (!Text::isAlphabetic(first) && !Text::isNumeric(first)) return false;
  }
  return true;
}

std::vector<std::vector<std::string_view>> listingLines(std::string_view listing) {
  std::vector<std::vector<std::string_view>> lines;
  for (const std::string_view line : ToolOutput::lines(listing))
    lines.push_back(ToolOutput::split(line, '\t', true));
  return lines;
}

}  // namespace

std::optional<ServiceSpec> ServiceSpec::parse(std::string_view entry) {
  const std::string repaired = Text::repairUTF8(entry);
  const std::string_view text = Text::trimmed(repaired);
  if (text.empty()) return std::nullopt;
  if (const auto port = portText(text))
    return ServiceSpec{":" + std::to_string(*port), Port{*port}};

  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
    return std::nullopt;
  const std::string_view head = text.substr(0, colon);
  const std::string_view rest = text.substr(colon + 1);
  const std::string kind = Text::lowercased(head);
  if (kind != "docker" && kind != "compose") {
    if (const auto port = portText(rest)) return ServiceSpec{std::string(head), Port{*port}};
    return std::nullopt;
  }
  const std::string name(trimSpacesAndTabs(rest));
  if (!isContainerName(name)) return std::nullopt;
  if (kind == "docker") return ServiceSpec{name, Docker{name}};
  return ServiceSpec{name, Compose{name}};
}

std::string ServiceSpec::text() const {
  if (const Port* port = std::get_if<Port>(&kind)) {
    const std::string digits = std::to_string(port->port);
    return label == ":" + digits ? digits : label + ":" + digits;
  }
  if (const Docker* docker = std::get_if<Docker>(&kind)) return "docker:" + docker->name;
  return "compose:" + std::get<Compose>(kind).project;
}

std::string ServiceSpec::id() const {
  if (const Port* port = std::get_if<Port>(&kind)) return "port-" + std::to_string(port->port);
  if (const Docker* docker = std::get_if<Docker>(&kind)) return "docker-" + docker->name;
  return "compose-" + std::get<Compose>(kind).project;
}

std::map<std::string, ServiceSpec::ComposeStatus> ServiceSpec::composeHealth(
    std::string_view listing) {
  std::map<std::string, ComposeStatus> projects;
  for (const auto& fields : listingLines(listing)) {
    if (fields.size() < 5 || fields[3].empty()) continue;
    const std::string_view state = fields[1];
    const std::string status = Text::lowercased(fields[2]);
    // A one-shot job of the project that finished with status 0 counts as up.
    const bool up = (state == "running" && status.find("unhealthy") == std::string::npos) ||
                    (state == "exited" && status.rfind("exited (0)", 0) == 0);
    ComposeStatus& project = projects[Text::repairUTF8(fields[3])];
    ++project.total;
    if (!up) project.down.push_back(Text::repairUTF8(fields[4].empty() ? fields[0] : fields[4]));
  }
  return projects;
}

std::vector<ServiceSpec::DockerState> ServiceSpec::dockerStates(std::string_view listing) {
  std::vector<DockerState> states;
  for (const auto& fields : listingLines(listing)) {
    if (fields.size() < 3) continue;
    DockerState state;
    state.name = Text::repairUTF8(fields[0]);
    if (fields.size() >= 5 && !fields[3].empty()) state.project = Text::repairUTF8(fields[3]);
    state.running = fields[1] == "running";
    const std::string status = Text::lowercased(fields[2]);
    state.unhealthy = status.find("unhealthy") != std::string::npos;
    if (!state.running) {
      const std::size_t open = status.find("exited (");
      if (open != std::string::npos) {
        const std::size_t from = open + 8;
        const std::size_t close = status.find(')', from);
        if (close != std::string::npos)
          state.exitCode = ToolOutput::integer(std::string_view(status).substr(from, close - from));
      }
    }
    states.push_back(std::move(state));
  }
  return states;
}

bool ServiceSpec::DockerState::stoppedQuietly() const {
  if (running) return false;
  return !exitCode || *exitCode == 0 || *exitCode == 130 || *exitCode == 137 || *exitCode == 143;
}

}  // namespace tobrisk
