#include "installers/StatusLineInstaller.h"

#include <system_error>

#include "foundation/FileIO.h"
#include "installers/HookInstaller.h"
#include "foundation/Text.h"
#include "session/TobriskPaths.h"

namespace tobrisk::StatusLineInstaller {

namespace fs = std::filesystem;

namespace {

std::optional<JSONValue> readSaved(const fs::path& file) {
  std::optional<std::string> text = FileIO::readFile(file, 1 << 20);
  if (!text || !Text::isValidUTF8(*text)) return std::nullopt;
  try {
    return OrderedJSON::parse(*text);
  } catch (const JSONParseError&) {
    return std::nullopt;
  }
}

}  // namespace

fs::path originalFile() { return TobriskPaths::supportDirectory() / "statusline-original.json"; }

bool isOurs(const JSONValue* value) {
  if (value == nullptr || !value->isObject()) return false;
  const JSONValue* command = (*value)["command"];
  const std::string* text = command == nullptr ? nullptr : command->stringPointer();
  return text != nullptr && Text::contains(*text, TobriskPaths::hookBinaryName) &&
         Text::contains(*text, "--statusline");
}

Status status(const HookTarget& target) {
  try {
    std::optional<HookInstaller::Document> document = HookInstaller::read(target.fileURL);
    if (!document) return Status::off();
    return isOurs(document->value["statusLine"]) ? Status::on() : Status::off();
  } catch (const std::exception& error) {
    return Status::unreadable(error.what());
  }
}

void uninstall(const HookTarget& target, const fs::path& saved) {
  std::optional<HookInstaller::Document> document = HookInstaller::read(target.fileURL);
  if (!document || !isOurs(document->value["statusLine"])) return;
  HookInstaller::backup(target);
  document->value.set("statusLine", readSaved(saved));
  HookInstaller::write(document->value, target.fileURL, document->trailingNewline,
                       document->layout);
  std::error_code ignored;
  fs::remove(saved, ignored);
}

std::optional<std::string> originalCommand(const fs::path& file) {
  std::optional<JSONValue> document = readSaved(file);
  if (!document) return std::nullopt;
  const JSONValue* command = (*document)["command"];
  return command == nullptr ? std::nullopt : command->stringValue();
}

}  // namespace tobrisk::StatusLineInstaller
