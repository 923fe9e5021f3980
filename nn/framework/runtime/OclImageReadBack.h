// Reading an OpenCL image operand back into a dense NCHW host buffer: the
// walk over a mapped image (its pointer and pitches) for each packing of
// the N, C, H and W axes into texels. Elements are copied bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/framework/runtime/DataKind.h"

namespace drav {

// Packing codes of an image tensor.
enum class OclImagePacking : int32_t { NTHW4 = 1, NHxWCc4 = 4, HNxWCc4 = 5, HCxWNc4 = 6 };

// A mapped image: texels of `lanes` elements, rows `rowPitch` bytes apart,
// slices (of an image array) `slicePitch` bytes apart.
struct OclHostImage {
  const uint8_t* data = nullptr;
  size_t rowPitch = 0;
  size_t slicePitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t slices = 1;
  int32_t lanes = 4;
};

struct OclImageDesc {
  uint32_t imageType = 0;     // 0x10F1 2D, 0x10F3 2D array
  uint32_t channelOrder = 0;  // 0x10B0 R, 0x10B2 RG, 0x10B5 RGBA
  uint32_t channelType = 0;   // 0x10D2 u8, 0x10D9 s32, 0x10DD fp16, 0x10DE fp32
  int32_t width = 0;
  int32_t height = 0;
  int32_t arraySize = 0;
};

// Texel lanes of an NTHW4 image for C channels: 1, 2, or 4 from three on.
int32_t NTHW4Lanes(int32_t channels);

// NTHW4: slice n * ceil(C / g) + c / g holds channel c at (x, y), lane c % g.
bool ReadImageNTHW4(float* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w);
bool ReadImageNTHW4(uint16_t* destination, const OclHostImage& image, int32_t n, int32_t c, int32_t h, int32_t w);

// The grid packings (RGBA texels, channel blocks of 4 in R rows by K
// columns; 0 derives either). False for a grid that cannot hold every block.
bool ReadImageGrid(OclImagePacking packing, float* destination, const OclHostImage& image, int32_t n, int32_t c,
                   int32_t h, int32_t w, int32_t r, int32_t k);
bool ReadImageGrid(OclImagePacking packing, uint16_t* destination, const OclHostImage& image, int32_t n, int32_t c,
                   int32_t h, int32_t w, int32_t r, int32_t k);

// The grid a packing uses for `blocks` channel blocks, given R and K (0:
// derive); false when R x K cannot hold them.
bool CompleteImageGrid(OclImagePacking packing, int32_t blocks, int32_t& r, int32_t& k);

bool DescribeImageNTHW4(int32_t n, int32_t c, int32_t h, int32_t w, StorageDataKind dataKind, OclImageDesc& desc);

}  // namespace drav
