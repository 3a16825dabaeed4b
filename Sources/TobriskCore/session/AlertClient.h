#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "session/AlertRequest.h"
#include "foundation/OrderedJSON.h"

namespace tobrisk {

namespace AlertWire {
// Longest alert line in bytes, line feed included.
inline constexpr std::size_t maxLine = 8192;
}  // namespace AlertWire

// What became of one alert: the text the tool prints and its exit status.
class AlertOutcome {
 public:
  enum class Kind { rejected, failed, shown, notRunning, disabled };

  static AlertOutcome rejected(std::string reason) { return {Kind::rejected, std::move(reason)}; }
  static AlertOutcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
  static AlertOutcome shown() { return {Kind::shown, {}}; }
  static AlertOutcome notRunning() { return {Kind::notRunning, {}}; }
  static AlertOutcome disabled() { return {Kind::disabled, {}}; }

  Kind kind() const { return kind_; }
  // The payload of rejected and failed; empty for the others.
  const std::string& reason() const { return reason_; }
  // 0 shown, 1 not running, 2 disabled, 3 rejected, 4 failed.
  std::int32_t exitCode() const;
  // "refused: {reason}", the reason, "", "Tobrisk is not running", or the switched-off sentence.
  std::string message() const;

  bool operator==(const AlertOutcome&) const = default;

 private:
  AlertOutcome(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_;
  std::string reason_;
};

// The app's answer on the alert socket.
struct AlertReply {
  std::string status;  // "ok", "rejected", "failed", "disabled", ...
  std::optional<std::string> message;

  AlertReply() = default;
  AlertReply(std::string statusWord, std::optional<std::string> reason)
      : status(std::move(statusWord)), message(std::move(reason)) {}
  // The reply the app's server sends for its own outcome.
  explicit AlertReply(const AlertOutcome& outcome);

  // What a client reads from it; status words compare exactly, and any word but "ok",
  // "disabled" and "rejected" is a failure.
  AlertOutcome outcome() const;

  bool operator==(const AlertReply&) const = default;
};

// {"status":...,"message":...}; message left out when absent. Decoding gives nothing unless
// "status" is a string (and "message", when present and not null, a string).
JSONValue toJSON(const AlertReply& reply);
std::string encodeAlertReply(const AlertReply& reply);
std::optional<AlertReply> alertReplyFromJSON(const JSONValue& value);
std::optional<AlertReply> decodeAlertReply(std::string_view json);

namespace AlertClient {

// Posts one alert to the app and reads its reply, within `timeout` seconds in all (and at most
// 5 s of silence). Never throws; every failure is an outcome: a listener that is missing, refuses,
// closes early or runs as another user is `notRunning`.
AlertOutcome send(const AlertRequest& request, const std::filesystem::path& socketPath,
                  double timeout);

}  // namespace AlertClient

}  // namespace tobrisk
