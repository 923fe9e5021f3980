/*
 * Sizes and obtains storage for CPU buffer tensors. Allocate sets the shape and hands over to
 * AllocateStorage, which gets the byte count from CalcStorageRequirement, reuses the held block
 * when it suffices, and then derives the strides.
 */
#include "nn/framework/runtime/Tensor.h"

#include <limits>

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {
constexpr int64_t kMaxTensorElements = std::numeric_limits<int32_t>::max();
constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
}  // namespace

void CpuBufferTensor::Release() {
  mStorage.mem.Release();
  mStorage.offset = 0;
  mStorage.size = 0;
}

bool CpuBufferTensor::CalcStorageRequirement(MemoryRequirement& requirement, uint32_t alignment) const {
  const int32_t rank = mShape.Dim();
  int64_t count = 1;
  for (int32_t i = 1; i < rank; ++i) {
    const int32_t dim = mShape[i];
    if (dim < 1) return false;
    count *= dim;
    // Testing after each factor keeps the next product of two 32-bit values well inside 64 bits.
    if (count > kMaxTensorElements) return false;
  }
  const uint32_t align = alignment;
  DRAV_CHECK(align > 0);
  if (rank > 0) {
    count *= mShape[0];
    if (count < 0 || count > kMaxTensorElements) return false;
  }
  const uint32_t elementSize = GetDataKindSize(mDataKind);
  if (elementSize == 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
  // A valid element count can still need too many bytes: 2^30 elements of 4 bytes take 2^32, one
  // past the limit.
  if (bytes > kMaxBytes) return false;
  requirement.size = static_cast<uint32_t>(bytes);
  requirement.alignment = alignment;
  return true;
}

bool CpuBufferTensor::AllocateStorage(IDevice* device, StorageDataKind dataKind, const TensorLayoutParams& layoutParams,
                                      uint32_t alignment) {
  if (device == nullptr || device->GetDeviceKind() != DeviceKind::CPU) return false;
  // Must be set before the requirement is computed, because CalcStorageRequirement takes the
  // element size from mDataKind. It keeps the new value even when the allocation then fails.
  mDataKind = dataKind;
  if (mShape.Count(0) != 0) {
    MemoryRequirement requirement;
    if (!CalcStorageRequirement(requirement, alignment)) return false;
    if (!mStorage.Satisfies(requirement)) {
      Release();
      if (!mStorage.Allocate(requirement.size, requirement.alignment)) return false;
    }
  } else {
    Release();
  }
  if (!CalcDenseStrides(mStrides, mShape)) return false;
  mDataKind = dataKind;
  mLayoutParams = layoutParams;
  return true;
}

bool CpuBufferTensor::Allocate(IDevice* device, const TensorShape& shape, StorageDataKind dataKind,
                               const TensorLayoutParams& layoutParams, uint32_t alignment) {
  if (!mShape.Set(shape.mSize, shape.mDims)) return false;
  return AllocateStorage(device, dataKind, layoutParams, alignment);
}

}  // namespace drav
