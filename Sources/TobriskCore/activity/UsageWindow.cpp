#include "activity/UsageWindow.h"

namespace tobrisk {

UsageWindow::Kind UsageWindow::kind() const {
  if (minutes == 300) return Kind::of(Kind::Case::fiveHours);
  if (minutes == 1440) return Kind::of(Kind::Case::day);
  if (minutes == 10080) return Kind::of(Kind::Case::week);
  if (minutes >= 28 * 1440 && minutes <= 31 * 1440) return Kind::of(Kind::Case::month);
  return Kind::other(minutes);
}

UsageStage usageStage(double percent) {
  if (percent >= 99.9) return UsageStage::exhausted;
  if (percent >= 95) return UsageStage::warn95;
  if (percent >= 80) return UsageStage::warn80;
  return UsageStage::none;
}

JSONValue usageWindowToJSON(const UsageWindow& window) {
  return JSONValue::object({
      {"id", JSONValue::string(window.id)},
      {"agent", JSONValue::string(std::string(rawValue(window.agent)))},
      {"minutes", JSONValue::integer(window.minutes)},
      {"usedPercent", JSONValue::real(window.usedPercent)},
      {"resetsAt", JSONValue::real(window.resetsAt)},
  });
}

std::optional<UsageWindow> usageWindowFromJSON(const JSONValue& value) {
  const JSONValue* id = value["id"];
  const JSONValue* agent = value["agent"];
  const JSONValue* minutes = value["minutes"];
  const JSONValue* usedPercent = value["usedPercent"];
  const JSONValue* resetsAt = value["resetsAt"];
  if (id == nullptr || agent == nullptr || minutes == nullptr || usedPercent == nullptr ||
      resetsAt == nullptr || !id->isString() || !agent->isString()) {
    return std::nullopt;
  }
  const std::optional<Source> source = sourceFromRawValue(*agent->stringPointer());
  const std::optional<std::int64_t> length = minutes->integerValue();
  const std::optional<double> used = usedPercent->doubleValue();
  const std::optional<double> resets = resetsAt->doubleValue();
  if (!source || !length || !used || !resets) return std::nullopt;
  return UsageWindow{*id->stringPointer(), *source, *length, *used, *resets};
}

std::optional<JSONValue> parseUsageObject(std::string_view bytes) {
  try {
    JSONValue value = OrderedJSON::parse(bytes);
    if (value.isObject()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace tobrisk
