/*
 * Turns tensor data into shapes and fills tensors with a constant. ReadShapeFromTensor checks
 * allocation and rank, then hands the raw values to ConvertShapeValues, which callers holding a
 * plain pointer can use directly. FillConstOfShape goes the other way, writing one value from the
 * record into each element.
 */
#include "nn/framework/ops/ShapeValues.h"

#include <cstring>
#include <limits>

#include "nn/framework/runtime/HalfFloat.h"

namespace drav {

bool ConvertShapeValues(TensorShape& dst, const void* values, int64_t count, StorageDataKind dataKind, bool saturate) {
  if (values == nullptr || count < 0 || count > TensorShape::MaxSize) return false;
  // Values gather in a local array, so an unsupported data kind fails before dst is touched.
  int32_t dims[TensorShape::MaxSize] = {};
  for (int64_t i = 0; i < count; ++i) {
    if (dataKind == StorageDataKind::S32) {
      std::memcpy(&dims[i], static_cast<const int32_t*>(values) + i, sizeof(int32_t));
    } else if (dataKind == StorageDataKind::S64) {
      int64_t value = 0;
      std::memcpy(&value, static_cast<const int64_t*>(values) + i, sizeof(int64_t));
      // Without this step the truncation below would turn the 64-bit maximum into -1 and the
      // minimum into 0.
      if (saturate && value == std::numeric_limits<int64_t>::max()) value = std::numeric_limits<int32_t>::max();
      if (saturate && value == std::numeric_limits<int64_t>::min()) value = std::numeric_limits<int32_t>::min();
      // Keeps the low 32 bits: 2^32 + 5 becomes 5.
      dims[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    } else {
      return false;
    }
  }
  return dst.Set(static_cast<int32_t>(count), dims);
}

bool ReadShapeFromTensor(TensorShape& dst, const CpuBufferTensor& tensor, bool saturate) {
  if (!tensor.IsAllocated() || tensor.mShape.Dim() != 1) return false;
  return ConvertShapeValues(dst, tensor.Data(), tensor.mShape.Count(0), tensor.mDataKind, saturate);
}

namespace {

template <class T>
void fillAll(CpuBufferTensor& tensor, int64_t count, T value) {
  T* data = reinterpret_cast<T*>(tensor.Data());
  for (int64_t i = 0; i < count; ++i) data[i] = value;
}

}  // namespace

bool FillConstOfShape(const ConstOfShapeParams& params, CpuBufferTensor& tensor) {
  if (!tensor.IsAllocated() || !tensor.IsFullyPacked() ||
      static_cast<uint32_t>(tensor.mDataKind) != params.valueDataKind) {
    return false;
  }
  // Starts at 1, so a rank-0 tensor has one element.
  int64_t count = 1;
  for (int32_t i = 0; i < tensor.mShape.Dim(); ++i) count *= tensor.mShape[i];
  // Runs before the empty test, so an unsupported kind fails even when there is nothing to write.
  switch (tensor.mDataKind) {
    case StorageDataKind::S8:
    case StorageDataKind::S32:
    case StorageDataKind::S64:
    case StorageDataKind::Fp16:
    case StorageDataKind::Fp32: break;
    default: return false;
  }
  if (count <= 0) return true;
  switch (tensor.mDataKind) {
    case StorageDataKind::S8:
      // Narrowing keeps the low 8 bits: an intValue of 300 is stored as 44.
      fillAll(tensor, count, static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(params.intValue))));
      break;
    case StorageDataKind::S32:
      fillAll(tensor, count, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(params.intValue))));
      break;
    case StorageDataKind::S64: fillAll(tensor, count, params.intValue); break;
    case StorageDataKind::Fp16: fillAll(tensor, count, Float32ToFloat16(params.value)); break;
    default: fillAll(tensor, count, params.value); break;
  }
  return true;
}

}  // namespace drav
