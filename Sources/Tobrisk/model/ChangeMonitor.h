#pragma once

#include "model/StandInMonitor.h"

namespace tobrisk {

// Stand-in until the real monitor lands: per-turn change summaries.
class ChangeMonitor final : public StandInMonitor {};

}  // namespace tobrisk
