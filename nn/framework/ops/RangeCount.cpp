/*
 * Works out how many elements a range has from three untyped pointers. The data kind picks how the
 * values are loaded; both integer kinds then share one 128-bit routine, while fp32 is computed in
 * double.
 */
#include "nn/framework/ops/RangeCount.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace drav {

namespace {

template <class T>
T load(const void* p) {
  // Copying the bytes puts no alignment demand on the pointer.
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// The difference of two 64-bit values can need 65 bits, hence the 128-bit parameters. From 0 to 10
// by 3 gives (10 + 3 - 1) / 3 = 4; from 10 to 0 by -3 gives (-10 - 3 + 1) / -3 = 4.
RangeCountStatus integerCount(__int128 start, __int128 limit, __int128 delta, int32_t& count) {
  if (delta == 0) return RangeCountStatus::ZeroDelta;
  const __int128 diff = limit - start;
  // Truncating division of (diff + delta -/+ 1) rounds away from zero, which
  // is the ceiling of diff / delta for a positive delta and for a negative one.
  const __int128 n = delta > 0 ? (diff + delta - 1) / delta : (diff + delta + 1) / delta;
  if (n > std::numeric_limits<int32_t>::max()) return RangeCountStatus::Overflow;
  count = n < 0 ? 0 : static_cast<int32_t>(n);
  return RangeCountStatus::Ok;
}

}  // namespace

RangeCountStatus ComputeRangeCount(StorageDataKind dataKind, const void* start, const void* limit, const void* delta,
                                   int32_t& count) {
  // Set first, so a failing call leaves 0.
  count = 0;
  switch (dataKind) {
    case StorageDataKind::S32:
      return integerCount(load<int32_t>(start), load<int32_t>(limit), load<int32_t>(delta), count);
    case StorageDataKind::S64:
      return integerCount(load<int64_t>(start), load<int64_t>(limit), load<int64_t>(delta), count);
    case StorageDataKind::Fp32: {
      const float d = load<float>(delta);
      if (d == 0.0f) return RangeCountStatus::ZeroDelta;
      const double n = std::ceil((static_cast<double>(load<float>(limit)) - load<float>(start)) / d);
      // NaN needs its own test because the comparison below is false for it.
      if (std::isnan(n)) return RangeCountStatus::Overflow;
      if (n > std::numeric_limits<int32_t>::max()) return RangeCountStatus::Overflow;
      count = n < 0 ? 0 : static_cast<int32_t>(n);
      return RangeCountStatus::Ok;
    }
    default: return RangeCountStatus::Unsupported;
  }
}

}  // namespace drav
