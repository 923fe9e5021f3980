// The 8-lane passes of Softmax along channels in the AVX and AVX2 builds.
// The 8-lane exp_simd gives the 4-lane one's bits, so the width changes no
// result. Plain declarations only: the definitions live in the level files.
#pragma once

#include <cstddef>

namespace vorn {

namespace level_avx {
void softmax_exp8(float* x, const float* maxima, float* sums, long groups);
void softmax_strips16(float* x, size_t channel_stride, int channels, long strips, float* tile);
}  // namespace level_avx

namespace level_avx2 {
void softmax_exp8(float* x, const float* maxima, float* sums, long groups);
void softmax_strips16(float* x, size_t channel_stride, int channels, long strips, float* tile);
}  // namespace level_avx2

// softmax_exp8: x = exp_simd(x - maxima) for `groups` groups of 8 places,
// each added to its place's sum.
//
// softmax_strips16: the whole softmax across `channels` rows (row q starts at
// x + q * channel_stride) for 16 * strips places. A strip of 16 places is
// copied into `tile` (16 * channels floats, contiguous) while its maxima are
// taken, turned into exponentials there and summed channel by channel in
// registers, then written back times the sums' refined reciprocals. The rows
// of a large blob lie a multiple of 1 KB apart and crowd into a few sets of
// the first-level cache, so only the copy in the tile stays there between
// the passes. Every place gets the bits of max_into, exp_into_lanes and
// divide_row: the same maximum, exponential, sum in channel order and
// refined reciprocal.

}  // namespace vorn
