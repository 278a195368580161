// Numbers handed in by a page, a reply or an engine, turned into narrower types only where they
// fit: nothing for NaN, infinities and values out of range, which would be undefined behaviour.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// x cut toward zero when the result fits T.
template <typename T>
std::optional<T> CutToInteger(double x) {
  static_assert(std::is_integral_v<T>);
  // The first numbers outside (a 64-bit maximum rounds up to its power of two, the minimum's
  // neighbour down to itself, which leaves the minimum out).
  constexpr double kBelow = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
  constexpr double kAbove = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
  if (!(x > kBelow && x < kAbove)) return std::nullopt;
  return static_cast<T>(x);
}

// x as a float when it is within the float range (NaN stays NaN).
inline std::optional<float> ToFloat(double x) {
  if (!(std::isnan(x) || std::fabs(x) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(x);
}
