// Shapes and fills taken from tensor data: the routines the shape operators
// (and the data-movement ones) use where a shape, axes or a count come from
// a weight or from an input at run time.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

// `count` integers of `dataKind` (s32, or s64 truncated to the low 32 bits)
// as dst's dims and rank. With `saturate` the two 64-bit extremes become the
// 32-bit extremes first. False without values, for a count outside 0..8 or
// another data kind.
bool ConvertShapeValues(TensorShape& dst, const void* values, int64_t count, StorageDataKind dataKind, bool saturate);

// The values of an allocated rank-1 tensor as a shape (ConvertShapeValues).
bool ReadShapeFromTensor(TensorShape& dst, const CpuBufferTensor& tensor, bool saturate);

// Every element of an allocated, densely strided tensor of the record's data
// kind set to its value (s8, s32, s64 from intValue; fp16, fp32 from the
// float). Other kinds write nothing and fail; no elements succeed.
bool FillConstOfShape(const ConstOfShapeParams& params, CpuBufferTensor& tensor);

// Whether a data kind keeps the fill value in the float field.
inline bool IsFloatFillKind(uint32_t dataKind) {
  return dataKind == static_cast<uint32_t>(StorageDataKind::AnyFloat) ||
         dataKind == static_cast<uint32_t>(StorageDataKind::Fp16) ||
         dataKind == static_cast<uint32_t>(StorageDataKind::Fp32) ||
         dataKind == static_cast<uint32_t>(StorageDataKind::Fp64);
}

}  // namespace drav
