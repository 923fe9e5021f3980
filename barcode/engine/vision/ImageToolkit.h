// The vision layer's pixel steps around the nets: the fixed-point bilinear
// resize (12-bit weights, one rounding shift: no floating point per pixel),
// grey bytes to the nets' normalised float input, a net's float output
// back to grey, and colour to grey.
#pragma once

#include <cstdint>

#include "barcode/engine/vision/VnImage.h"

namespace ovrin_kemora {

// Resamples `src` (channels bytes a pixel, its own step) to dstCols x
// dstRows into `dst`. A source of one row or column repeats it.
void ResizeBilinearKernel(const uint8_t* src, int srcCols, int srcRows, int srcStep, uint8_t* dst, int dstCols,
                          int dstRows, int dstStep, int channels);

// `dst` sized to dstCols x dstRows with the source's channels and format;
// false for an image without data, a target below 1 pixel, differing
// channel counts or a count other than 1, 3 or 4.
bool ResizeBilinear(int dstCols, int dstRows, VnImage& dst, const VnImage& src, int method = 0);

// Grey bytes to HWC floats with three equal channels: byte x scales[0] -
// means[c]. False when `dst` is null or the size is below 1.
bool GrayToNormalizedTensor(const uint8_t* gray, int cols, int rows, const float means[3], const float scales[3],
                            float* dst, int flag = 0);

// HWC floats (3 channels) back to grey bytes (step cols): each channel
// (value - mean) x scale rounded half up and clamped to 0..255, then
// ColorToGray. False for a null pointer or a size below 1.
bool TensorToGray(const float* src, int cols, int rows, const float means[3], const float scales[3], uint8_t* dst);

// A 3-channel RGB or BGR image to a 1-channel grey one of the same size
// (allocated when `dst` has no data); false for any other combination.
bool ColorToGray(VnImage& dst, const VnImage& src, int flag = 0);

}  // namespace ovrin_kemora
