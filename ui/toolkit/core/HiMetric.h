// HIMETRIC, the unit hosted objects and text services measure extents in:
// hundredths of a millimetre, 2540 to the inch.
#pragma once

#include <cstdint>

namespace UiLib {

inline constexpr int kHiMetricPerInch = 2540;

// A length in pixels at `dpi` pixels to the inch; 0 without a density.
constexpr int32_t PixelsToHiMetric(int32_t pixels, int dpi) {
  return dpi > 0 ? int32_t(int64_t{pixels} * kHiMetricPerInch / dpi) : 0;
}

}  // namespace UiLib
