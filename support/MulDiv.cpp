#include "support/MulDiv.h"

#include <limits>

namespace support {

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = int64_t{number} * numerator;
  // Magnitudes fit in 64 bits unsigned: |product| <= 2^62, |denominator| <= 2^31.
  const bool negative = (product < 0) != (denominator < 0);
  const uint64_t magnitude =
      product < 0 ? uint64_t(0) - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  const uint64_t divisor =
      denominator < 0 ? uint64_t(0) - static_cast<uint64_t>(int64_t{denominator}) : static_cast<uint64_t>(denominator);
  // Adding half the divisor before truncating rounds a tie away from zero.
  const uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  const int32_t result = static_cast<int32_t>(quotient);
  return negative ? -result : result;
}

}  // namespace support
