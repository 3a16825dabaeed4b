#pragma once

namespace tobrisk {

// Animation time of the island's marks: seconds since 2001-01-01 00:00 UTC, from seconds since
// 1970, so every pulse and every set of dots on screen swings in the same phase.
inline double timelineSeconds(double unixSeconds) { return unixSeconds - 978307200.0; }

}  // namespace tobrisk
