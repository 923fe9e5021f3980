// Float-to-integer conversion with the result x86's truncating conversion
// gives, without the undefined behaviour C++ leaves for NaN, infinities and
// values outside the target: those give the target's minimum.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace drav::cpu {

// Truncation toward zero for values the signed type holds; its minimum for
// every other value (NaN included).
template <class I>
I TruncateOrMinimum(double value) {
  static_assert(std::is_signed_v<I> && std::is_integral_v<I>);
  constexpr double kLow = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double kHigh = -kLow;  // 2^(bits-1), exact in double
  if (!(value >= kLow && value < kHigh)) return std::numeric_limits<I>::min();
  return static_cast<I>(value);
}

}  // namespace drav::cpu
