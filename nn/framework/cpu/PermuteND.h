// A strided copy that reorders axes: output axis j is source axis order[j],
// the output dense in row-major order. One instance per element size (1, 2,
// 4 and 8 bytes); dims and strides (in elements) are the source's.
#pragma once

#include <cstdint>

namespace drav::cpu {

// False for null pointers, a negative rank, an order entry outside the rank,
// a source dim below 1 or a stride of 0 on a dim above 1; every check runs
// before the first element is written. Rank 0 copies one element.
template <int ElementSize>
bool PermuteND(void* dst, const void* src, int32_t rank, const int32_t* dims, const int64_t* strides,
               const int32_t* order);

extern template bool PermuteND<1>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
extern template bool PermuteND<2>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
extern template bool PermuteND<4>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);
extern template bool PermuteND<8>(void*, const void*, int32_t, const int32_t*, const int64_t*, const int32_t*);

}  // namespace drav::cpu
