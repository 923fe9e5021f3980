// Packing's 8-lane moves for 32-bit scalars, written with AVX registers.
// Plain declarations only: the definitions live in the AVX level file.
#pragma once

namespace vorn {
namespace level_avx {

// out[x * 8 + k] = rows[k][x] for x < n, k < 8.
void interleave8_u32(const unsigned int* const* rows, unsigned int* out, long n);
// rows[k][x] = in[x * 8 + k] for x < n, k < 8.
void deinterleave8_u32(const unsigned int* in, unsigned int* const* rows, long n);

}  // namespace level_avx
}  // namespace vorn
