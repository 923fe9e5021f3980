// Conversions of numbers that come from scripts or from the outside
// libraries, where a plain cast would be undefined for NaN, an infinity or a
// value past the target's range.
#pragma once

#include <cstdint>

namespace pagrins {

// The largest zoom factor a sheet is drawn at: far past what any page asks
// for (1 is 100 %), and well inside float and int ranges, so that every
// conversion the converter's entries need is defined.
inline constexpr double kMaxZoom = 1000.0;

// Whether `zoom` is finite and within +-kMaxZoom.
bool ZoomInRange(double zoom);

// `value` truncated toward zero, saturated to the int32 range; NaN gives 0.
int32_t TruncateToInt32(double value);

}  // namespace pagrins
