// Binds each read-write operand's tensor on one memory device: into the
// pool the memory plan gave it (pools grow when an operand needs more than
// planned), or, without a pool, into storage of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/MemoryPlan.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

class IDnnWorkspaceImpl;
struct DnnRWOperand;

template <DeviceKind kind>
class DnnPoolStorageManager;

template <>
class DnnPoolStorageManager<DeviceKind::CPU> {
 public:
  virtual ~DnnPoolStorageManager() = default;

  void SetOwner(IDnnWorkspaceImpl* owner) { mOwner = owner; }

  // Copies the plan and makes one empty tensor of each storage kind per
  // operand (surplus ones destroyed); true when the device is ready and the
  // manager has an owner.
  bool Setup(IDevice* device, int32_t operandCount, const DnnMemoryPlan& plan);
  // Storage for operand `idx` from its current logical shape, physical
  // layout, data kind and channel block size; zero-filled on request; the
  // owner hears of the change and its answer is the result. An operand with
  // no elements has no storage. An index outside the tensors is a failed check.
  bool BindRWTensor(int32_t operandCount, int32_t idx, const DnnRWOperand& operand, bool zeroFill);
  // Destroys the tensors and frees every pool.
  void Release();

  IDevice* Device() const { return mDevice; }
  IDnnWorkspaceImpl* Owner() const { return mOwner; }
  const DnnMemoryPlan& Plan() const { return mPlan; }
  const std::vector<MemBlob>& Pools() const { return mPools; }
  std::vector<CpuImageTensor>& ImageTensors() { return mRWTensorTs; }
  std::vector<CpuBufferTensor>& BufferTensors() { return mRWTensorBs; }

 private:
  IDevice* mDevice = nullptr;
  IDnnWorkspaceImpl* mOwner = nullptr;
  DnnMemoryPlan mPlan;
  std::vector<CpuImageTensor> mRWTensorTs;
  std::vector<CpuBufferTensor> mRWTensorBs;
  std::vector<MemBlob> mPools;
};

using DnnCpuPoolStorageManager = DnnPoolStorageManager<DeviceKind::CPU>;

// The image layouts: NHxWCc4 (packing mode 4) and NTHW4 (packing mode 1).
bool IsImageLayoutKind(TensorLayoutKind kind);

}  // namespace drav
