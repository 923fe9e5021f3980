// The element count of a Range: ceil((limit - start) / delta) for either sign
// of delta, as the definition and the kernel must agree on it.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/DataKind.h"

namespace drav {

enum class RangeCountStatus { Ok, ZeroDelta, Overflow, Unsupported };

// `start`, `limit` and `delta` point at one value of `dataKind` (s32, s64 or
// fp32). The count is 0 for an empty range; a count past 32 bits (or a
// non-finite float one) is an overflow, never a wild size.
RangeCountStatus ComputeRangeCount(StorageDataKind dataKind, const void* start, const void* limit, const void* delta,
                                   int32_t& count);

}  // namespace drav
