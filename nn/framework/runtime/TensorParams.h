// What an operand's tensor is: its element kind, its quantization and its
// logical shape, with the checks the model reader and validator run.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

// Quantized integers of bitDepth bits: q = zeroPoint + round(x / scale),
// within [-2^(bitDepth-1) (fullRange) or -(2^(bitDepth-1) - 1), 2^(bitDepth-1) - 1].
struct DnnQuantParams {
  uint32_t bitDepth = 0;  // 0..8
  uint32_t fullRange = 0;
  int32_t axis = 0;  // of per-axis quantization, -8..7
  // 0 none, 1 per tensor, else the length of the axis.
  int32_t numScaleAndZeroPoints = 0;
  MemBlob scales;      // f32 each; copies share the block
  MemBlob zeroPoints;  // s8 each

  // bitDepth, axis, then the blobs against the count; a negative count
  // fails without a message, a count of 0 passes whatever the blobs hold.
  static bool IsValid(const DnnQuantParams& params);
  // bitDepth at most 8 (unsigned), else its ERROR line.
  static bool IsBitDepthValid(const DnnQuantParams& params);
  // No zero points, or the first count of them (those stored) all 0.
  static bool IsSymmetric(const DnnQuantParams& params);
  // The same non-negative count and, above 0, equal scales (NaN equals
  // nothing) and equal zero points (missing ones count as 0); bitDepth,
  // fullRange and axis are not compared. Scales shorter than the count
  // compare unequal.
  static bool IsSame(const DnnQuantParams& a, const DnnQuantParams& b);

  // Zero fields, no scales, no zero points.
  void Reset();
};

struct DnnTensorParams {
  StorageDataKind dataKind = StorageDataKind::Any;
  uint32_t isQuantized = 0;  // non-zero: `quant` applies
  DnnQuantParams quant;
  TensorShape logicShape;  // a dim below 1 is unknown

  // dataKind 0..12 (unsigned), then the rank 0..8.
  static bool IsValid(const DnnTensorParams& params);
  bool HasUnknownDim() const;
};

}  // namespace drav
