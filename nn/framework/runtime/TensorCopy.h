// Element copies and conversions that turn strided or channel-blocked data
// into dense row-major data. Every routine fails (false) on a null
// destination or source, a negative rank, or missing dims (or strides, for
// the strided forms) with a positive rank. Strides count elements and may
// be negative, never 0. Dims must be at least 1, and a shape must hold at
// most 2^31 - 1 elements.
#pragma once

#include <cstdint>

namespace drav {

// Elements of 1, 2, 4 or 8 bytes (other sizes fail), gathered from `src`
// along the strides and written densely to `dst`. Rank 0 copies one element.
bool CopyStrided(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides,
                 uint32_t elementSize);
// Dense to dense: count x elementSize bytes (elementSize not 0).
bool CopyDense(void* dst, const void* src, int32_t rank, const int32_t* dims, uint32_t elementSize);

bool CopyStrided32(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides);
bool CopyDense32(void* dst, const void* src, int32_t rank, const int32_t* dims);
bool CopyStrided16(void* dst, const void* src, int32_t rank, const int32_t* dims, const int32_t* strides);
bool CopyDense16(void* dst, const void* src, int32_t rank, const int32_t* dims);

// Half to single precision and back (HalfFloat.h's rules).
bool CopyStridedF16ToF32(float* dst, const uint16_t* src, int32_t rank, const int32_t* dims, const int32_t* strides);
bool CopyDenseF16ToF32(float* dst, const uint16_t* src, int32_t rank, const int32_t* dims);
bool CopyStridedF32ToF16(uint16_t* dst, const float* src, int32_t rank, const int32_t* dims, const int32_t* strides);
bool CopyDenseF32ToF16(uint16_t* dst, const float* src, int32_t rank, const int32_t* dims);

// Channel blocks of `block` channels back to planes: the source holds, per
// n, ceil(C / block) blocks of H x W x block elements (the last block
// padded); dst[n][c][h][w] = src[n][c / block][h][w][c % block]. The element
// size must be a power of two; block, N, C, H and W at least 1.
bool UnpackChannelBlocks(int32_t block, void* dst, const void* src, int32_t n, int32_t c, int32_t h, int32_t w,
                         uint32_t elementSize);
// Channels-last with padding to whole blocks back to channels-last: each of
// the N x H x W pixels keeps its first C of ceil(C / block) x block channels.
bool UnpackChannelBlocksNHWC(int32_t block, void* dst, const void* src, int32_t n, int32_t h, int32_t w, int32_t c,
                             uint32_t elementSize);

}  // namespace drav
