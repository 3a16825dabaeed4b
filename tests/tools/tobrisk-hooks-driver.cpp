// Installs, checks or removes the hooks of one agent the way the app does, so program and
// end-to-end tests can connect agents inside a temporary HOME and TOBRISK_HOME.
//
//   tobrisk-hooks-driver install|status|uninstall <source> [--relay PATH]
//
// The relay defaults to the installed one ({support}/bin/tobrisk-hook). status prints installed,
// notInstalled, stale or "unreadable: " and the reason. Exit status 0 on success, 1 when the
// operation failed (the message on standard error), 2 for a usage error.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "installers/HookInstaller.h"
#include "installers/HookTarget.h"
#include "session/SessionRecord.h"
#include "session/TobriskPaths.h"

namespace {

int usage() {
  std::fputs("usage: tobrisk-hooks-driver install|status|uninstall <source> [--relay PATH]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tobrisk;
  if (argc != 3 && argc != 5) return usage();
  const std::string_view action = argv[1];
  const std::optional<Source> source = sourceFromRawValue(argv[2]);
  if (!source || !isAgent(*source)) return usage();
  std::filesystem::path relay;
  if (argc == 5) {
    if (std::string_view(argv[3]) != "--relay") return usage();
    relay = argv[4];
  }
  try {
    if (relay.empty()) relay = TobriskPaths::installedHookBinary();
    const HookTarget target = HookTarget::target(*source);
    if (action == "install") {
      HookInstaller::install(target, relay);
    } else if (action == "uninstall") {
      HookInstaller::uninstall(target);
    } else if (action == "status") {
      std::printf("%s\n", HookInstaller::describe(HookInstaller::status(target, relay)).c_str());
    } else {
      return usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tobrisk-hooks-driver: %s\n", error.what());
    return 1;
  }
  return 0;
}
