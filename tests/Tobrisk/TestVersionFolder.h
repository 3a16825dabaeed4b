#pragma once

// A complete version folder of the installed layout for tests: bin/Tobrisk, a script that prints
// `name`, and the carried relay.

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace tobrisk::test {

inline void writeVersionFolder(const std::filesystem::path& folder, const std::string& name) {
  writeFile(folder / "bin" / "Tobrisk", "#!/bin/sh\necho " + name + "\n", 0755);
  writeFile(folder / "libexec" / "tobrisk" / "tobrisk-hook", "#!/bin/sh\n", 0755);
  writeFile(folder / "libexec" / "tobrisk" / "tobrisk-cli", "#!/bin/sh\n", 0755);
}

}  // namespace tobrisk::test
