/*
 * Guards numbers before they are cast: a zoom range test and a saturating double-to-int32
 * conversion.
 */
#include "addons/docviewer/utils/Numbers.h"

#include <cmath>
#include <limits>

namespace pagrins {

bool ZoomInRange(double zoom) { return std::isfinite(zoom) && std::fabs(zoom) <= kMaxZoom; }

int32_t TruncateToInt32(double value) {
  // NaN fails both comparisons below, so it must leave before the cast.
  if (std::isnan(value)) return 0;
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  if (value <= kLowest) return std::numeric_limits<int32_t>::min();
  if (value >= kHighest) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace pagrins
