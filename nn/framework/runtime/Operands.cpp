/*
 * Converts between read-only operands and CPU tensors by handing over the storage view instead of
 * copying elements, and turns a channel block given in bytes into one counted in elements.
 */
#include "nn/framework/runtime/Operands.h"

namespace drav {

bool DnnRWOperand::SetChannelBlockBytes(int32_t bytes) {
  if (bytes < 0) return false;
  if (static_cast<uint32_t>(tensorParams.dataKind) >= StorageDataKindCount) return false;
  const uint32_t elementSize = GetDataKindSize(tensorParams.dataKind);
  if (elementSize == 0 || static_cast<uint32_t>(bytes) % elementSize != 0) return false;
  // With 4-byte elements, 16 bytes give a block of 4; 18 bytes were refused above, and 0 bytes
  // give 0, the unset value.
  channelBlockSize = static_cast<int32_t>(static_cast<uint32_t>(bytes) / elementSize);
  return true;
}

bool DnnROOperand::AssignFromTensor(const CpuBufferTensor& tensor) {
  if (!tensor.IsAllocated()) return false;
  if (tensor.mShape.mSize < 1 || tensor.mShape.mSize > MaxTensorDim) return false;
  tensorParams.dataKind = tensor.mDataKind;
  tensorParams.logicShape = tensor.mShape;
  data = tensor.mStorage;
  return true;
}

bool DnnROOperand::GetTensorView(CpuBufferTensor& tensor, bool raw) const {
  if (data.Data() == nullptr) return false;
  if (tensorParams.isQuantized != 0 && !raw) return false;
  const TensorShape& shape = tensorParams.logicShape;
  if (shape.mSize < 0 || shape.mSize > MaxTensorDim) return false;
  uint64_t elements = 1;
  for (int32_t i = 0; i < shape.mSize; ++i) {
    if (shape.mDims[i] < 0) return false;
    // Both factors are below 2^32, so the 64-bit product cannot wrap before the check below.
    elements *= static_cast<uint64_t>(shape.mDims[i]);
    // Past this the data cannot hold them anyway (it is at most 2^32 bytes).
    if (elements > UINT32_MAX) return false;
  }
  TensorStrides strides;
  if (!CalcDenseStrides(strides, shape)) return false;
  if (elements * GetDataKindSize(tensorParams.dataKind) > data.size) return false;
  // Every check is behind us, so a failed call leaves the caller's tensor as it was.
  tensor.mShape = shape;
  tensor.mDataKind = tensorParams.dataKind;
  tensor.mLayoutParams = {0, 0, 0};
  tensor.mStrides = strides;
  tensor.mStorage = data;
  return true;
}

}  // namespace drav
