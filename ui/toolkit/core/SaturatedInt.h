// Layout sums are kept in 64 bits and brought back to int where a position or
// size leaves them: one child stays far inside the 32-bit range (markup
// numbers stop at kMaxScaledNumber), but a few thousand such children summed
// do not.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace UiLib {

inline int SaturatedInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

}  // namespace UiLib
