#include "island/NotchMotion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tobrisk {

namespace {

constexpr double settled = 0.001;

// One coordinate of a cubic Bézier from 0 to 1 with inner control values a and b.
double bezier(double a, double b, double s) {
  const double r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

double bezierSlope(double a, double b, double s) {
  const double r = 1 - s;
  return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
}

// The curve's y where its x is `x`: Newton steps, then bisection where the slope is too flat.
double timingCurveY(const Animation& a, double x) {
  double s = x;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(a.x1, a.x2, s) - x;
    if (std::abs(error) < 1e-7) return bezier(a.y1, a.y2, s);
    const double slope = bezierSlope(a.x1, a.x2, s);
    if (std::abs(slope) < 1e-6) break;
    s -= error / slope;
  }
  double low = 0, high = 1;
  s = x;
  for (int i = 0; i < 60; ++i) {
    const double value = bezier(a.x1, a.x2, s);
    if (std::abs(value - x) < 1e-7) break;
    (value < x ? low : high) = s;
    s = (low + high) * 0.5;
  }
  return bezier(a.y1, a.y2, s);
}

}  // namespace

double Animation::value(double seconds) const {
  if (!(seconds > 0)) return 0;
  if (kind == Kind::timingCurve) {
    if (duration <= 0 || seconds >= duration) return 1;
    return timingCurveY(*this, seconds / duration);
  }
  if (response <= 0) return 1;
  // A unit mass on a spring of period `response`, damped by `dampingFraction` of critical.
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = std::max(dampingFraction, 0.0);
  const double t = seconds;
  if (zeta < 1) {
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
  }
  if (zeta == 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double root = std::sqrt(zeta * zeta - 1);
  const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
  return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Animation::settlingDuration() const {
  if (kind == Kind::timingCurve) return std::max(duration, 0.0);
  if (response <= 0) return 0;
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = std::max(dampingFraction, 0.0);
  if (zeta == 0) return std::numeric_limits<double>::infinity();
  if (zeta < 1) {
    // The oscillation stays within its envelope, 1 / sqrt(1 - zeta²) times exp(-zeta omega t).
    const double amplitude = 1 / std::sqrt(1 - zeta * zeta);
    return std::log(amplitude / settled) / (zeta * omega);
  }
  // Without oscillation the distance only shrinks: find where it drops under the threshold.
  double low = 0, high = response;
  while (1 - value(high) > settled) high *= 2;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) * 0.5;
    (1 - value(mid) > settled ? low : high) = mid;
  }
  return high;
}

}  // namespace tobrisk
