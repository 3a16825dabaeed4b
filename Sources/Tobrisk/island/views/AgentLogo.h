#pragma once

#include <QPainterPath>
#include <QRectF>
#include <span>
#include <string_view>
#include <vector>

#include "session/SessionRecord.h"

namespace tobrisk {

// The path-data texts that together draw an agent's logo in a 24 × 24 box, origin at the top
// left, filled even-odd; empty for build, service, git and update.
std::span<const std::string_view> logoPaths(Source source);

namespace AgentLogo {

// The agent's parsed logo, in the order of its texts; null for a source without one. The logos
// are parsed once per process, on first use, and the list lives until the process ends. Any
// thread.
const std::vector<QPainterPath>* paths(Source source);

struct Shape {
  std::vector<QPainterPath> paths;

  // The paths scaled by min(width, height) / 24 and centred in `rect`, as one even-odd path.
  QPainterPath path(const QRectF& rect) const;
};

}  // namespace AgentLogo
}  // namespace tobrisk
