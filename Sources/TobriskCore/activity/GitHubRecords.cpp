#include "activity/GitHubRecords.h"

#include "foundation/Iso8601.h"
#include "foundation/Text.h"
#include "foundation/ToolOutput.h"

namespace tobrisk {

namespace {

// A text member; missing, null and any other type give nothing (a required member then makes
// the element undecodable, an optional one is absent).
std::optional<std::string> textMember(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member ? member->stringValue() : std::nullopt;
}

std::optional<JSONValue> parseJSON(std::string_view text) {
  try {
    return OrderedJSON::parse(Text::repairUTF8(text));
  } catch (const JSONParseError&) {
    return std::nullopt;
  }
}

// The decodable elements of a JSON array, in order.
template <class Record>
std::vector<Record> decodeList(std::string_view text) {
  std::vector<Record> records;
  const std::optional<JSONValue> value = parseJSON(text);
  if (!value || !value->isArray()) return records;
  for (const JSONValue& element : *value->arrayValue()) {
    if (auto record = Record::fromJSON(element)) records.push_back(std::move(*record));
  }
  return records;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
  return ToolOutput::split(text, '/', false);
}

}  // namespace

std::optional<double> GitHubRecords::internetDateTime(std::string_view text) {
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return Iso8601::parse(text);
}

std::optional<GitHubDeployment> GitHubDeployment::fromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JSONValue* id = value["id"];
  const std::optional<std::int64_t> number = id ? id->integerValue() : std::nullopt;
  std::optional<std::string> createdAt = textMember(value, "created_at");
  if (!number || !createdAt) return std::nullopt;
  return GitHubDeployment{*number, textMember(value, "environment"), textMember(value, "sha"),
                          std::move(*createdAt)};
}

std::vector<GitHubDeployment> GitHubDeployment::listFromJSON(std::string_view text) {
  return decodeList<GitHubDeployment>(text);
}

std::optional<GitHubDeploymentStatus> GitHubDeploymentStatus::fromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  std::optional<std::string> state = textMember(value, "state");
  if (!state) return std::nullopt;
  return GitHubDeploymentStatus{std::move(*state),
                                textMember(value, "environment"),
                                textMember(value, "description"),
                                textMember(value, "log_url"),
                                textMember(value, "environment_url"),
                                textMember(value, "target_url"),
                                textMember(value, "created_at")};
}

std::vector<GitHubDeploymentStatus> GitHubDeploymentStatus::listFromJSON(std::string_view text) {
  return decodeList<GitHubDeploymentStatus>(text);
}

std::optional<std::string> GitHubNotification::htmlURL(std::string_view webRoot) const {
  if (!subject.url) return std::nullopt;
  const std::size_t at = subject.url->find("/repos/");
  if (at == std::string::npos) return std::nullopt;
  const std::vector<std::string_view> pieces =
      nonEmptyPieces(std::string_view(*subject.url).substr(at + 7));
  if (pieces.size() < 4) return std::nullopt;
  const std::string_view kind = pieces[2] == "pulls" ? "pull" : pieces[2];
  std::string url(webRoot);
  for (std::string_view piece : {pieces[0], pieces[1], kind}) (url += piece) += '/';
  url += pieces[3];
  return url;
}

std::optional<std::int64_t> GitHubNotification::number() const {
  const std::optional<std::string> url = htmlURL();
  if (!url) return std::nullopt;
  const std::vector<std::string_view> pieces = nonEmptyPieces(*url);
  if (pieces.empty()) return std::nullopt;
  return ToolOutput::integer(pieces.back());
}

std::optional<GitHubNotification> GitHubNotification::fromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  const JSONValue* subject = value["subject"];
  const JSONValue* repository = value["repository"];
  if (!subject || !subject->isObject() || !repository || !repository->isObject())
    return std::nullopt;
  auto id = textMember(value, "id");
  auto reason = textMember(value, "reason");
  auto updatedAt = textMember(value, "updated_at");
  auto title = textMember(*subject, "title");
  auto type = textMember(*subject, "type");
  auto fullName = textMember(*repository, "full_name");
  if (!id || !reason || !updatedAt || !title || !type || !fullName) return std::nullopt;
  return GitHubNotification{
      std::move(*id), std::move(*reason), std::move(*updatedAt),
      Subject{std::move(*title), std::move(*type), textMember(*subject, "url")},
      Repository{std::move(*fullName)}};
}

std::vector<GitHubNotification> GitHubNotification::listFromJSON(std::string_view text) {
  return decodeList<GitHubNotification>(text);
}

std::optional<PullRequestInfo> PullRequestInfo::fromJSON(const JSONValue& value) {
  if (!value.isObject()) return std::nullopt;
  std::optional<std::string> state = textMember(value, "state");
  if (!state) return std::nullopt;
  return PullRequestInfo{std::move(*state), textMember(value, "reviewDecision")};
}

std::optional<PullRequestInfo> PullRequestInfo::parse(std::string_view text) {
  const std::optional<JSONValue> value = parseJSON(text);
  return value ? fromJSON(*value) : std::nullopt;
}

}  // namespace tobrisk
