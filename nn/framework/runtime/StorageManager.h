// Storage managers: what a memory device's storage needs before the host may
// touch it, and the scratch blocks a workspace lends its kernels. Scratch
// blocks come back last-in first-out, so the nested borrowings of one
// kernel find the block they gave back, and a block grows to the largest
// size asked of it.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/Memory.h"

namespace drav {

class IDnnWorkspaceImpl;

// Storage the host can always reach (0), or only after a synchronisation (1).
template <int kNeedsSync>
class RequireSync;

template <>
class RequireSync<0> {
 public:
  virtual ~RequireSync() = default;
  virtual bool SyncForHostAccess() { return true; }
};

template <>
class RequireSync<1> {
 public:
  virtual ~RequireSync() = default;
  virtual bool SyncForHostAccess() = 0;
};

template <DeviceKind kind>
class DnnTempStorageManager;

// A borrowed scratch block. Giving it back (destruction or Release) puts the
// block on top of its manager's free stack unless it is empty or detached.
class TempBlockLease {
 public:
  TempBlockLease() = default;
  TempBlockLease(DnnTempStorageManager<DeviceKind::CPU>* manager, MemBlob block)
      : mManager(manager), mBlock(std::move(block)) {}
  TempBlockLease(TempBlockLease&& other) noexcept;
  TempBlockLease& operator=(TempBlockLease&& other) noexcept;
  TempBlockLease(const TempBlockLease&) = delete;
  TempBlockLease& operator=(const TempBlockLease&) = delete;
  ~TempBlockLease() { Release(); }

  // Null when the manager could not give a block.
  uint8_t* Data() const { return mBlock.Data(); }
  const MemBlob& Block() const { return mBlock; }
  bool IsEmpty() const { return mBlock.mem.Data() == nullptr; }
  // The block stays with the holder of this lease's copy; it never returns.
  void Detach() { mDetached = true; }
  void Release();

 private:
  DnnTempStorageManager<DeviceKind::CPU>* mManager = nullptr;
  MemBlob mBlock;
  bool mDetached = false;
};

template <>
class DnnTempStorageManager<DeviceKind::CPU> : public RequireSync<0> {
 public:
  // Asks the owner for a synchronisation from the CPU to the CPU; false
  // without an owner.
  bool SyncForHostAccess() override;

  void SetOwner(IDnnWorkspaceImpl* owner) { mOwner = owner; }
  void Setup(IDevice* device) { mDevice = device; }
  IDevice* Device() const { return mDevice; }

  // A block of at least `size` bytes at `alignment`: the top free block when
  // it satisfies that, else that block (or a new one) reserved for the
  // request. An empty lease when there is no device or no memory.
  TempBlockLease Acquire(uint32_t size, uint32_t alignment = 64);
  // Frees every block; the device stays.
  void Reset();

  // The free blocks, the top last.
  const std::vector<MemBlob>& FreeBlocks() const { return mFreeBlocks; }

 private:
  friend class TempBlockLease;
  void GiveBack(const MemBlob& block) { mFreeBlocks.push_back(block); }

  IDnnWorkspaceImpl* mOwner = nullptr;
  IDevice* mDevice = nullptr;
  std::vector<MemBlob> mFreeBlocks;
};

using DnnCpuTempStorageManager = DnnTempStorageManager<DeviceKind::CPU>;

}  // namespace drav
