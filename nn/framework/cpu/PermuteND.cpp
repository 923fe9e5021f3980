/*
 * Copies elements in output order while an odometer over the output axes tracks the source offset.
 * Checks and the reordering of dims and strides come first, so the loop needs only extent and
 * step. Offsets are counted in elements and scaled to bytes at the copy.
 */
#include "nn/framework/cpu/PermuteND.h"

#include <cstring>

namespace drav::cpu {

template <int ElementSize>
bool PermuteND(void* dst, const void* src, int32_t rank, const int32_t* dims, const int64_t* strides,
               const int32_t* order) {
  if (dst == nullptr || src == nullptr || rank < 0 || rank > 8) return false;
  auto* out = static_cast<uint8_t*>(dst);
  const auto* in = static_cast<const uint8_t*>(src);
  if (rank == 0) {
    std::memcpy(out, in, ElementSize);
    return true;
  }
  if (dims == nullptr || strides == nullptr || order == nullptr) return false;
  int32_t extent[8];
  int64_t step[8];
  for (int32_t j = 0; j < rank; ++j) {
    const int32_t a = order[j];
    if (a < 0 || a >= rank || dims[a] < 1) return false;
    if (dims[a] > 1 && strides[a] == 0) return false;
    extent[j] = dims[a];
    step[j] = strides[a];
  }
  int32_t counter[8] = {};
  int64_t offset = 0;
  for (;;) {
    std::memcpy(out, in + offset * ElementSize, ElementSize);
    out += ElementSize;
    int32_t i = rank - 1;
    for (; i >= 0; --i) {
      // For dims 2x3, strides 3 and 1 and order 1, 0, the offsets run 0, 3, 1, 4, 2, 5.
      if (++counter[i] < extent[i]) {
        offset += step[i];
        break;
      }
      // Rewinds a finished axis to its start before the next outer one advances.
      offset -= step[i] * (extent[i] - 1);
      counter[i] = 0;
    }
    if (i < 0) return true;
  }
}

template bool PermuteND<1>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
template bool PermuteND<2>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
template bool PermuteND<4>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
template bool PermuteND<8>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);

}  // namespace drav::cpu
