#include "session/AlertClient.h"

#include "session/LineSocketClient.h"

namespace tobrisk {

std::int32_t AlertOutcome::exitCode() const {
  switch (kind_) {
    case Kind::shown:
      return 0;
    case Kind::notRunning:
      return 1;
    case Kind::disabled:
      return 2;
    case Kind::rejected:
      return 3;
    case Kind::failed:
      return 4;
  }
  return 4;
}

std::string AlertOutcome::message() const {
  switch (kind_) {
    case Kind::rejected:
      return "refused: " + reason_;
    case Kind::failed:
      return reason_;
    case Kind::shown:
      return {};
    case Kind::notRunning:
      return "Tobrisk is not running";
    case Kind::disabled:
      return "External alerts are switched off in Tobrisk's settings";
  }
  return reason_;
}

AlertReply::AlertReply(const AlertOutcome& outcome) {
  switch (outcome.kind()) {
    case AlertOutcome::Kind::shown:
      status = "ok";
      break;
    case AlertOutcome::Kind::rejected:
      status = "rejected";
      message = outcome.reason();
      break;
    case AlertOutcome::Kind::failed:
      status = "failed";
      message = outcome.reason();
      break;
    case AlertOutcome::Kind::notRunning:
      status = "notRunning";
      break;
    case AlertOutcome::Kind::disabled:
      status = "disabled";
      break;
  }
}

AlertOutcome AlertReply::outcome() const {
  if (status == "ok") return AlertOutcome::shown();
  if (status == "disabled") return AlertOutcome::disabled();
  if (status == "rejected") return AlertOutcome::rejected(message.value_or(""));
  return AlertOutcome::failed(message.value_or("unexpected reply"));
}

JSONValue toJSON(const AlertReply& reply) {
  JSONValue object = JSONValue::object({{"status", JSONValue::string(reply.status)}});
  if (reply.message) object.set("message", JSONValue::string(*reply.message));
  return object;
}

std::string encodeAlertReply(const AlertReply& reply) {
  return OrderedJSON::compact(toJSON(reply));
}

std::optional<AlertReply> alertReplyFromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JSONValue* status = value["status"];
  if (status == nullptr || !status->isString()) return std::nullopt;
  AlertReply reply{*status->stringPointer(), std::nullopt};
  if (const JSONValue* message = value["message"]; message != nullptr && !message->isNull()) {
    if (!message->isString()) return std::nullopt;
    reply.message = *message->stringPointer();
  }
  return reply;
}

std::optional<AlertReply> decodeAlertReply(std::string_view json) {
  try {
    return alertReplyFromJSON(OrderedJSON::parse(json));
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace AlertClient {

AlertOutcome send(const AlertRequest& request, const std::filesystem::path& socketPath,
                  double timeout) {
  std::string line;
  try {
    line = encodeAlertRequest(request);
  } catch (const Error&) {
    return AlertOutcome::rejected("too large");
  }
  if (line.size() >= AlertWire::maxLine) return AlertOutcome::rejected("too large");
  line += '\n';

  using Status = LineSocketClient::Result::Status;
  const LineSocketClient::Result result = LineSocketClient::exchange(
      socketPath, line,
      {.timeout = timeout, .readBlock = 1024, .maxReply = 4096, .maxWaitMs = 5000});
  switch (result.status) {
    case Status::answered: {
      std::optional<AlertReply> reply = decodeAlertReply(result.line);
      return reply ? reply->outcome() : AlertOutcome::failed("unexpected answer");
    }
    case Status::noSocket:
      return AlertOutcome::failed("could not open a socket");
    case Status::badPath:
      return AlertOutcome::failed("socket path too long");
    case Status::notConnected:
    case Status::wrongPeer:
    case Status::sendFailed:
    case Status::closed:
      return AlertOutcome::notRunning();
    case Status::timedOut:
      return AlertOutcome::failed("Tobrisk did not answer");
    case Status::waitFailed:
      return AlertOutcome::failed("could not read the answer");
    case Status::overlong:
      return AlertOutcome::failed("unexpected answer");
  }
  return AlertOutcome::failed("unexpected answer");
}

}  // namespace AlertClient

}  // namespace tobrisk
