#include "session/AlertRequest.h"

#include "foundation/Text.h"

namespace tobrisk {

namespace {

bool equalOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || Text::canonicallyEqual(*a, *b);
}

// A missing or null key is absent; any other non-string value fails the decoding.
bool readOptionalText(const JSONValue& object, std::string_view key,
                      std::optional<std::string>& out) {
  const JSONValue* value = object[key];
  if (value == nullptr || value->isNull()) return true;
  if (!value->isString()) return false;
  out = value->stringValue();
  return true;
}

}  // namespace

std::string_view rawValue(AlertLevel level) {
  switch (level) {
    case AlertLevel::info:
      return "info";
    case AlertLevel::action:
      return "action";
    case AlertLevel::fail:
      return "fail";
  }
  return "info";
}

std::optional<AlertLevel> alertLevelFromRawValue(std::string_view name) {
  for (AlertLevel level : AlertLevels::allCases) {
    if (rawValue(level) == name) return level;
  }
  return std::nullopt;
}

std::int64_t defaultTTL(AlertLevel level) {
  switch (level) {
    case AlertLevel::info:
      return 4;
    case AlertLevel::action:
      return 30;
    case AlertLevel::fail:
      return 0;
  }
  return 0;
}

std::optional<std::int64_t> AlertRequest::lifetime() const {
  const std::int64_t seconds = ttl >= 1 ? ttl : defaultTTL(level);
  if (seconds == 0) return std::nullopt;
  return seconds;
}

bool operator==(const AlertRequest& a, const AlertRequest& b) {
  return Text::canonicallyEqual(a.title, b.title) && Text::canonicallyEqual(a.body, b.body) &&
         a.level == b.level && equalOptionalText(a.open, b.open) && equalOptionalText(a.id, b.id) &&
         a.ttl == b.ttl;
}

JSONValue toJSON(const AlertRequest& request) {
  JSONValue::Object members;
  members.push_back({"title", JSONValue::string(request.title)});
  members.push_back({"body", JSONValue::string(request.body)});
  members.push_back({"level", JSONValue::string(std::string(rawValue(request.level)))});
  if (request.open) members.push_back({"open", JSONValue::string(*request.open)});
  if (request.id) members.push_back({"id", JSONValue::string(*request.id)});
  members.push_back({"ttl", JSONValue::integer(request.ttl)});
  return JSONValue::object(std::move(members));
}

std::string encodeAlertRequest(const AlertRequest& request) {
  return OrderedJSON::compact(toJSON(request), /*sortKeys=*/false, /*escapeSlash=*/true);
}

std::optional<AlertRequest> alertRequestFromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JSONValue* title = value["title"];
  const JSONValue* body = value["body"];
  const JSONValue* level = value["level"];
  const JSONValue* ttl = value["ttl"];
  if (title == nullptr || !title->isString() || body == nullptr || !body->isString() ||
      level == nullptr || !level->isString() || ttl == nullptr) {
    return std::nullopt;
  }
  const std::optional<AlertLevel> parsedLevel = alertLevelFromRawValue(*level->stringPointer());
  const std::optional<std::int64_t> parsedTTL = ttl->integerValue();
  if (!parsedLevel || !parsedTTL) return std::nullopt;

  AlertRequest request;
  request.title = *title->stringPointer();
  request.body = *body->stringPointer();
  request.level = *parsedLevel;
  request.ttl = *parsedTTL;
  if (!readOptionalText(value, "open", request.open)) return std::nullopt;
  if (!readOptionalText(value, "id", request.id)) return std::nullopt;
  return request;
}

std::optional<AlertRequest> decodeAlertRequest(std::string_view json) {
  try {
    return alertRequestFromJSON(OrderedJSON::parse(json));
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace tobrisk
