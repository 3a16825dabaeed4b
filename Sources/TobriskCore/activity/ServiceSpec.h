#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tobrisk {

// One watched service of the "watchedServices" setting: a local port, a named port, a Docker
// container or a Docker Compose project.
struct ServiceSpec {
  struct Port {
    std::int64_t port = 0;  // 1 to 65535
    bool operator==(const Port&) const = default;
  };
  struct Docker {
    std::string name;
    bool operator==(const Docker&) const = default;
  };
  struct Compose {
    std::string project;
    bool operator==(const Compose&) const = default;
  };
  using Kind = std::variant<Port, Docker, Compose>;

  // The Compose project's health in one listing.
  struct ComposeStatus {
    std::int64_t total = 0;         // the project's containers listed
    std::vector<std::string> down;  // service (else container) names of those not up, in order

    bool healthy() const { return total >= 1 && down.empty(); }
    bool operator==(const ComposeStatus&) const = default;
  };

  // One container of the listing.
  struct DockerState {
    std::string name;
    std::optional<std::string> project;
    bool running = false;
    bool unhealthy = false;
    std::optional<std::int64_t> exitCode;  // from "Exited (n)"; absent while running

    // Stopped by a normal end or by an interrupt, kill or terminate signal: forgotten quietly.
    bool stoppedQuietly() const;
    bool operator==(const DockerState&) const = default;
  };

  // ":" and the port for a bare port, the name before the colon for a named port, else the
  // container or project name.
  std::string label;
  Kind kind;

  // An entry as the user typed it ("3000", "api:8080", "docker:web", "compose:shop"), or nothing
  // when it is none of these.
  static std::optional<ServiceSpec> parse(std::string_view entry);
  // The canonical entry text: parse(text()) gives the same service back.
  std::string text() const;
  // Stable identifier that depends on the kind only ("port-3000", "docker-web", "compose-shop").
  std::string id() const;

  // Readers of `docker ps -a` with five tab-separated fields per line: name, state, status,
  // Compose project label, Compose service label. Lines they cannot use are skipped.
  static std::map<std::string, ComposeStatus> composeHealth(std::string_view listing);
  static std::vector<DockerState> dockerStates(std::string_view listing);
  // The --format argument that gives that listing.
  static constexpr std::string_view dockerListingFormat =
      "{{.Names}}\t{{.State}}\t{{.Status}}\t{{.Label \"com.docker.compose.project\"}}\t"
      "{{.Label \"com.docker.compose.service\"}}";

  bool operator==(const ServiceSpec&) const = default;
};

}  // namespace tobrisk

template <>
struct std::hash<tobrisk::ServiceSpec> {
  std::size_t operator()(const tobrisk::ServiceSpec& spec) const noexcept {
    return std::hash<std::string>()(spec.label) ^ (std::hash<std::string>()(spec.id()) << 1);
  }
};
