#pragma once

#include <string_view>
#include <vector>

#include "app/DisplayCatalog.h"

class QScreen;

namespace tobrisk {

// Qt's screens as plain facts, in Qt's order.
std::vector<ScreenFacts> screenFacts();

namespace DisplayCatalog {

// The screen for the displayTarget choice, judged with the pointer's place now; nullptr only when
// Qt reports no screen. Main thread only.
QScreen* target(std::string_view choice);

// The choices for the connected screens.
std::vector<DisplayChoice> screens();

}  // namespace DisplayCatalog

}  // namespace tobrisk
