#pragma once

namespace tobrisk {

// One animation of the island: a spring given by its response (seconds) and damping fraction, or a
// cubic Bézier timing curve from (0, 0) to (1, 1) over a duration. A plain value.
struct Animation {
  enum class Kind { spring, timingCurve };

  Kind kind = Kind::timingCurve;
  double response = 0;                    // spring: seconds of one undamped period
  double dampingFraction = 1;             // spring: 1 is critically damped
  double blendDuration = 0;               // spring
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;  // timing curve control points
  double duration = 0;                    // timing curve: seconds

  bool operator==(const Animation&) const = default;

  static constexpr Animation spring(double response, double dampingFraction) {
    Animation a;
    a.kind = Kind::spring;
    a.response = response;
    a.dampingFraction = dampingFraction;
    return a;
  }
  static constexpr Animation timingCurve(double x1, double y1, double x2, double y2,
                                         double duration) {
    Animation a;
    a.x1 = x1;
    a.y1 = y1;
    a.x2 = x2;
    a.y2 = y2;
    a.duration = duration;
    return a;
  }
  static constexpr Animation easeInOut(double duration) {
    return timingCurve(0.42, 0, 0.58, 1, duration);
  }

  // Progress at `seconds` after the start: 0 before it, 1 once settled. A spring that is not
  // critically damped overshoots past 1 on the way.
  double value(double seconds) const;
  // Seconds until the animation has settled: a timing curve's duration, or the time after which a
  // spring stays within a thousandth of its target.
  double settlingDuration() const;
};

// The one table of animations every island view moves with, so that the body, its contents, the
// bubbles and the settings orb share one character. With reduced motion the views use
// reducedLayout and reducedOrb, or nothing, in their place.
namespace NotchMotion {

// Expanding, collapsing, growing and shrinking the island's layout.
inline constexpr Animation unfold = Animation::spring(0.62, 0.72);
// Content settling inside the body and the bubbles, after a short delay the view chooses.
inline constexpr Animation contents = Animation::spring(0.48, 0.8);
// One content replacing another inside the body.
inline constexpr Animation crossfade = Animation::easeInOut(0.16);
// The settings orb reacting to the pointer.
inline constexpr Animation orbHover = Animation::spring(0.36, 0.7);
// The settings orb separating from the island, and merging back.
inline constexpr Animation orbDivide = Animation::timingCurve(0.35, 0, 0.25, 1, 0.55);
inline constexpr Animation orbMerge = Animation::timingCurve(0.4, 0, 0.6, 1, 0.32);
// The orb's gear turning.
inline constexpr Animation gearTurn = Animation::spring(0.5, 0.7);
// A bubble separating from the notch.
inline constexpr Animation bubbleDivide = Animation::timingCurve(0.3, 0, 0.2, 1, 0.7);

// Reduced motion: layout changes, and the settings orb revealing and separating.
inline constexpr Animation reducedLayout = Animation::easeInOut(0.18);
inline constexpr Animation reducedOrb = Animation::easeInOut(0.15);

}  // namespace NotchMotion

}  // namespace tobrisk
