/*
 * Gives each CPU operand tensor its shape, layout parameters and memory. Setup sizes the tensor
 * tables and copies the plan, and needs SetOwner and a ready device before it can succeed.
 * BindRWTensor then derives the physical shape and follows one of three paths: no storage for an
 * empty operand, a shared pool block, or the buffer's own allocation. Pool sizes only grow, and
 * the growth is kept in the manager's copy of the plan. Every successful path ends by telling the
 * owner.
 */
#include "nn/framework/runtime/PoolStorageManager.h"

#include <algorithm>
#include <cstring>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav {

namespace {
// Used both for the pool requirement and for a buffer's own allocation, so the two paths ask for
// the same minimum.
constexpr uint32_t kStorageAlignment = 64;
constexpr int32_t kPackingModeNHxWCc4 = 4;
constexpr int32_t kPackingModeNTHW4 = 1;
}  // namespace

bool IsImageLayoutKind(TensorLayoutKind kind) {
  return kind == TensorLayoutKind::NHxWCc4 || kind == TensorLayoutKind::NTHW4;
}

bool DnnPoolStorageManager<DeviceKind::CPU>::Setup(IDevice* device, int32_t operandCount, const DnnMemoryPlan& plan) {
  mDevice = device;
  mPlan = plan;
  // A negative count is treated as zero, which leaves both tables empty and makes any later index
  // fail the check in BindRWTensor.
  const auto count = static_cast<size_t>(std::max(operandCount, 0));
  mRWTensorTs.resize(count);
  mRWTensorBs.resize(count);
  return mDevice != nullptr && mDevice->IsReady() && mOwner != nullptr;
}

// The plan is left in place, including pool sizes raised by earlier binds.
void DnnPoolStorageManager<DeviceKind::CPU>::Release() {
  mRWTensorTs.clear();
  mRWTensorBs.clear();
  mPools.clear();
}

bool DnnPoolStorageManager<DeviceKind::CPU>::BindRWTensor(int32_t operandCount, int32_t idx,
                                                          const DnnRWOperand& operand, bool zeroFill) {
  if (mDevice == nullptr || !mDevice->IsReady() || operandCount < 0 || mOwner == nullptr) return false;
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mRWTensorBs.size() &&
             static_cast<size_t>(idx) < mRWTensorTs.size());
  const TensorLayoutKind layout = operand.physcLayout.layoutKind;
  const auto layoutKind = static_cast<int32_t>(layout);
  DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
  const TensorLayoutKind canonical = GetCanonicalLayoutKind(layout);

  TensorShape physical;
  if (!CalcPhysicalShape(physical, operand.tensorParams.logicShape, layout, canonical, operand.channelBlockSize)) {
    return false;
  }
  // Starting at 1 makes a shape without dims count as one element, while a zero dim reached by the
  // loop makes the count 0.
  int64_t elements = 1;
  for (int32_t i = 0; i < physical.Dim(); ++i) {
    elements *= physical[i];
    // Past this the requirement fails anyway; stop before the product wraps.
    if (elements < 0 || elements > INT32_MAX) break;
  }

  const StorageDataKind dataKind = operand.tensorParams.dataKind;
  // Slot 0 carries the packing mode of an image and slot 2 the channel count of a blocked buffer;
  // a plain buffer leaves all three at 0.
  TensorLayoutParams layoutParams = {0, 0, 0};
  const bool image = IsImageLayoutKind(layout);
  CpuImageTensor& imageTensor = mRWTensorTs[static_cast<size_t>(idx)];
  CpuBufferTensor& buffer = mRWTensorBs[static_cast<size_t>(idx)];
  if (image) {
    layoutParams[0] = layout == TensorLayoutKind::NHxWCc4 ? kPackingModeNHxWCc4 : kPackingModeNTHW4;
    imageTensor.mDataKind = dataKind;
    imageTensor.mShape = physical;
  } else {
    if (IsBlockedLayoutKind(layout)) {
      int32_t channels = 0;
      if (!GetLayoutChannelCount(channels, layout, operand.tensorParams.logicShape)) return false;
      layoutParams[2] = channels;
    }
    buffer.mDataKind = dataKind;
    buffer.mShape = physical;
  }

  // The shape and data kind are already recorded, so an empty operand still describes itself
  // correctly. Returning here also skips the zero fill.
  if (elements == 0) {
    if (image) {
      imageTensor.Release();
    } else {
      buffer.Release();
    }
    return mOwner->OnShapeChanged(idx);
  }

  bool pooled = false;
  if (!mPlan.IsEmpty()) {
    if (image) return false;
    MemoryRequirement requirement;
    if (!buffer.CalcStorageRequirement(requirement, kStorageAlignment)) return false;
    // A buffer whose storage already meets the requirement skips the pool and goes on to
    // AllocateStorage below, as does an operand without a valid pool index.
    if (!buffer.mStorage.Satisfies(requirement)) {
      mPools.resize(mPlan.pools.size());
      const int32_t k =
          static_cast<size_t>(idx) < mPlan.operandPool.size() ? mPlan.operandPool[static_cast<size_t>(idx)] : -1;
      if (k >= 0 && static_cast<size_t>(k) < mPlan.pools.size()) {
        // This is a reference into the plan, so growth lasts: a pool planned at 1024 bytes raised
        // to 4096 by one operand stays at 4096 when the next needs 2048.
        MemoryRequirement& pool = mPlan.pools[static_cast<size_t>(k)];
        pool.size = std::max(pool.size, requirement.size);
        pool.alignment = std::max(pool.alignment, requirement.alignment);
        MemBlob& block = mPools[static_cast<size_t>(k)];
        if (!block.Satisfies(pool)) {
          // The old block may still be in use by the device.
          if (!mOwner->Sync(DeviceKind::CPU, DeviceKind::CPU)) return false;
          block = MemBlob();
          if (!block.Allocate(pool.size, pool.alignment)) return false;
        }
        // The pooled path bypasses AllocateStorage, so strides, storage and layout parameters have
        // to be set by hand.
        if (!CalcDenseStrides(buffer.mStrides, buffer.mShape)) return false;
        buffer.mStorage = block;
        buffer.mLayoutParams = layoutParams;
        pooled = true;
      }
    }
  }

  if (!pooled) {
    if (image) {
      // Images are the OpenCL device's; a CPU image only ever stays empty.
      if (mDevice->GetDeviceKind() != DeviceKind::CPU) return false;
      imageTensor.mDataKind = dataKind;
      if (elements != 0) return false;
    } else if (!buffer.AllocateStorage(mDevice, dataKind, layoutParams, kStorageAlignment)) {
      return false;
    }
  }

  if (zeroFill) {
    if (image) {
      DRAV_LOG(Error) << "Zero init is not supported on textures";
      return false;
    }
    if (buffer.Data() != nullptr) std::memset(buffer.Data(), 0, buffer.mStorage.size);
  }
  return mOwner->OnShapeChanged(idx);
}

}  // namespace drav
