#pragma once

#include <optional>

namespace tobrisk {

// The settings window's sections, in the order it lists them.
enum class SettingsSection { sources, build, services, git, notch, alerts, jumpBack, general };

}  // namespace tobrisk
