#pragma once

#include <QColor>

#include "session/SessionRecord.h"

namespace tobrisk {

// The colour the island draws a source's icon and marks in: opaque sRGB.
QColor tint(Source source);

}  // namespace tobrisk
