// Tensors: a shape, a data kind and layout parameters over storage on a
// memory device. ITensor is what every tensor answers; Tensor<Storage<d, s>>
// is the tensor of one device kind d and storage kind s (buffer or image).
// The CPU forms live here; copies share the storage block.
#pragma once

#include <array>
#include <cstdint>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

enum class StorageKind : uint32_t { Buffer = 0, Image = 1 };

// Three values: for image storage a packing mode and two tiling values; for
// a blocked buffer layout 0, 0 and the logical channel count before padding
// to whole blocks; 0 otherwise.
using TensorLayoutParams = std::array<int32_t, 3>;

class ITensor {
 public:
  virtual ~ITensor() = default;
  // Drops the storage; the shape stays.
  virtual void Release() = 0;
  virtual bool IsAllocated() const = 0;
  virtual DeviceKind GetDeviceKind() const = 0;
  virtual StorageKind GetStorageKind() const = 0;
  // The host address of the first element, null when there is none.
  virtual void* Map(uint32_t access) = 0;
  // Ends host access.
  virtual bool Unmap(void* pointer, uint32_t access) = 0;
  // The memory device of the storage.
  virtual IDevice* GetDevice() const = 0;
};

template <DeviceKind deviceKind, StorageKind storageKind>
struct Storage {};

template <class StorageT>
struct Tensor;

// What every tensor holds before its storage.
struct TensorHeader : public ITensor {
  TensorShape mShape;
  StorageDataKind mDataKind = StorageDataKind::Any;
  TensorLayoutParams mLayoutParams = {0, 0, 0};
};

// A CPU buffer: strides in elements and a view of a shared block.
template <>
struct Tensor<Storage<DeviceKind::CPU, StorageKind::Buffer>> : public TensorHeader {
  void Release() override;
  bool IsAllocated() const override { return mStorage.mem.Data() != nullptr; }
  DeviceKind GetDeviceKind() const override { return DeviceKind::CPU; }
  StorageKind GetStorageKind() const override { return StorageKind::Buffer; }
  void* Map(uint32_t) override { return Data(); }
  bool Unmap(void*, uint32_t) override { return true; }
  IDevice* GetDevice() const override { return GetCpuDevice(); }

  // The first element (block data plus the view's offset); null without storage.
  uint8_t* Data() const { return mStorage.Data(); }

  // The bytes and alignment the shape and data kind need: false for a dim
  // below 1 (dim 0 may be 0), an element count or byte count past 32 bits,
  // or a kind without size. An alignment of 0 is a failed check.
  bool CalcStorageRequirement(MemoryRequirement& requirement, uint32_t alignment) const;
  // Storage on the CPU device for the current shape: kept when what is held
  // already satisfies it, none for an empty shape, else a fresh block; then
  // dense strides. False for another device or when the block or the
  // strides cannot be had.
  bool AllocateStorage(IDevice* device, StorageDataKind dataKind, const TensorLayoutParams& layoutParams,
                       uint32_t alignment);
  // Sets the shape (false above rank 8), then AllocateStorage.
  bool Allocate(IDevice* device, const TensorShape& shape, StorageDataKind dataKind,
                const TensorLayoutParams& layoutParams, uint32_t alignment);

  // Same rank and dims.
  bool HasShape(const TensorShape& shape) const { return mShape == shape; }
  // Dense strides.
  bool IsFullyPacked() const { return IsDenseStrides(mStrides, mShape); }

  // Writes the tensor as a NumPy .npy file (header only when it has no
  // elements); false when it has elements but no storage, or the writer fails.
  bool SaveToNpy(const char* fileName) const;

  TensorStrides mStrides;
  MemBlob mStorage;
};

// A CPU image: only ever empty (images are the OpenCL device's), kept so
// that every storage kind has a CPU form.
template <>
struct Tensor<Storage<DeviceKind::CPU, StorageKind::Image>> : public TensorHeader {
  void Release() override { mStorage.Release(); }
  bool IsAllocated() const override { return mStorage.Data() != nullptr; }
  DeviceKind GetDeviceKind() const override { return DeviceKind::CPU; }
  StorageKind GetStorageKind() const override { return StorageKind::Image; }
  void* Map(uint32_t) override { return mStorage.Data(); }
  bool Unmap(void*, uint32_t) override { return true; }
  IDevice* GetDevice() const override { return GetCpuDevice(); }

  RefCntMem mStorage;
};

using CpuBufferTensor = Tensor<Storage<DeviceKind::CPU, StorageKind::Buffer>>;
using CpuImageTensor = Tensor<Storage<DeviceKind::CPU, StorageKind::Image>>;

}  // namespace drav
