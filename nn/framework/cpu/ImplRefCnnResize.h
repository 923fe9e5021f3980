// The resampling routines of the Resize2D and CropAndResize kernels: one
// image (Resize2D) or one box (CropAndResize) at a time, nearest or
// bilinear, in 32-bit float in the written order. Family 1 places element
// (c, y, x) at c * channelStride + y * rowStride + x (channels first),
// family 2 at y * rowStride + x * pixelStride + c (channels last).
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Tensor.h"

namespace drav::uref {

// Strides in elements: the input's row stride, the output's row stride,
// then the input's and the output's channel (family 1) or pixel (family 2)
// stride.
struct ResizeStrides {
  int64_t inRow = 0;
  int64_t outRow = 0;
  int64_t inStep = 0;
  int64_t outStep = 0;
};

template <int Family>
class ImplRefCnnResize2D {
 public:
  virtual ~ImplRefCnnResize2D() = default;
  // False for null pointers, a size below 1 or an empty input axis under a
  // non-empty output (nothing to sample from).
  virtual bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t outH, int32_t outW, int32_t c,
                       const ResizeStrides& strides, bool alignCorners, bool halfPixelCenters) const = 0;
};

template <int Family, class T>
class ImplRefCnnNearestResize2DT : public ImplRefCnnResize2D<Family> {
 public:
  bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t outH, int32_t outW, int32_t c,
               const ResizeStrides& strides, bool alignCorners, bool halfPixelCenters) const override;
};

template <int Family, class T>
class ImplRefCnnBilinearResize2DT : public ImplRefCnnResize2D<Family> {
 public:
  bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t outH, int32_t outW, int32_t c,
               const ResizeStrides& strides, bool alignCorners, bool halfPixelCenters) const override;
};

// One box: y1, x1, y2, x2 in normalised image coordinates (0 the first row
// or column, 1 the last). Samples outside the image, NaN ones included,
// take `extrapolationBits` (a float's bit pattern, copied as it is).
struct CropBox {
  float y1 = 0.0f;
  float x1 = 0.0f;
  float y2 = 0.0f;
  float x2 = 0.0f;
};

template <int Family>
class ImplRefCnnCropAndResize {
 public:
  virtual ~ImplRefCnnCropAndResize() = default;
  virtual bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t cropH, int32_t cropW, int32_t c,
                       const ResizeStrides& strides, const CropBox& box, uint32_t extrapolationBits) const = 0;
};

template <int Family, class T>
class ImplRefCnnCropAndResizeNearestT : public ImplRefCnnCropAndResize<Family> {
 public:
  bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t cropH, int32_t cropW, int32_t c,
               const ResizeStrides& strides, const CropBox& box, uint32_t extrapolationBits) const override;
};

template <int Family, class T>
class ImplRefCnnCropAndResizeBilinearT : public ImplRefCnnCropAndResize<Family> {
 public:
  bool Execute(const float* src, float* dst, int32_t h, int32_t w, int32_t cropH, int32_t cropW, int32_t c,
               const ResizeStrides& strides, const CropBox& box, uint32_t extrapolationBits) const override;
};

// Every image of a rank-4 fp32 batch resized to the output's height and
// width; false at the first failing check (batch or channels unlike the
// input's included) before anything is written.
template <int Family>
bool Resize2DRef(CpuBufferTensor& dst, const CpuBufferTensor& src, bool alignCorners, bool halfPixelCenters,
                 const ImplRefCnnResize2D<Family>& impl);

// Each box of `boxes` [B, 4] cut from image boxIndices[b] of `images` and
// resampled into output item b; false at the first failing check, or at a
// box index outside the batch (the boxes before it stay written).
template <int Family>
bool CropAndResizeRef(CpuBufferTensor& dst, const CpuBufferTensor& images, const CpuBufferTensor& boxes,
                      const CpuBufferTensor& boxIndices, int32_t cropH, int32_t cropW, uint32_t extrapolationBits,
                      bool dynamicHW, const ImplRefCnnCropAndResize<Family>& impl);

namespace NCS {
template <class T>
using ImplRefCnnNearestResize2D = ImplRefCnnNearestResize2DT<1, T>;
template <class T>
using ImplRefCnnBilinearResize2D = ImplRefCnnBilinearResize2DT<1, T>;
template <class T>
using ImplRefCnnCropAndResizeNearest = ImplRefCnnCropAndResizeNearestT<1, T>;
template <class T>
using ImplRefCnnCropAndResizeBilinear = ImplRefCnnCropAndResizeBilinearT<1, T>;
}  // namespace NCS

namespace NSC {
template <class T>
using ImplRefCnnNearestResize2D = ImplRefCnnNearestResize2DT<2, T>;
template <class T>
using ImplRefCnnBilinearResize2D = ImplRefCnnBilinearResize2DT<2, T>;
template <class T>
using ImplRefCnnCropAndResizeNearest = ImplRefCnnCropAndResizeNearestT<2, T>;
template <class T>
using ImplRefCnnCropAndResizeBilinear = ImplRefCnnCropAndResizeBilinearT<2, T>;
}  // namespace NSC

}  // namespace drav::uref
