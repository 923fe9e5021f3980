/*
 * Moves scratch blocks between a manager's free stack and the leases that borrow them. Acquire
 * pops or grows the top block and wraps it in a lease, and the lease's Release pushes it back, so
 * a manager must outlive the leases it hands out.
 */
#include "nn/framework/runtime/StorageManager.h"

#include <utility>

#include "nn/framework/runtime/Workspace.h"

namespace drav {

TempBlockLease::TempBlockLease(TempBlockLease&& other) noexcept
    : mManager(std::exchange(other.mManager, nullptr)),
      mBlock(std::exchange(other.mBlock, MemBlob())),
      mDetached(other.mDetached) {}

TempBlockLease& TempBlockLease::operator=(TempBlockLease&& other) noexcept {
  if (this != &other) {
    // The block held so far returns to its own manager before the other lease's block replaces it.
    Release();
    mManager = std::exchange(other.mManager, nullptr);
    mBlock = std::exchange(other.mBlock, MemBlob());
    mDetached = other.mDetached;
  }
  return *this;
}

void TempBlockLease::Release() {
  if (mManager != nullptr && !mDetached && !IsEmpty()) mManager->GiveBack(mBlock);
  // Clearing both members makes a second Release, such as the destructor's, do nothing.
  mManager = nullptr;
  mBlock = MemBlob();
}

bool DnnTempStorageManager<DeviceKind::CPU>::SyncForHostAccess() {
  return mOwner != nullptr && mOwner->Sync(DeviceKind::CPU, DeviceKind::CPU);
}

TempBlockLease DnnTempStorageManager<DeviceKind::CPU>::Acquire(uint32_t size, uint32_t alignment) {
  const MemoryRequirement requirement{size, alignment};
  const bool hadTop = !mFreeBlocks.empty();
  MemBlob block;
  if (hadTop) {
    block = mFreeBlocks.back();
    if (block.Satisfies(requirement)) {
      mFreeBlocks.pop_back();
      return TempBlockLease(this, std::move(block));
    }
    // The block is about to be replaced: whatever the device still does
    // with it must be finished.
    SyncForHostAccess();
  }
  if (mDevice == nullptr || !block.Reserve(size, alignment)) block = MemBlob();
  // The old top leaves the stack even when the reservation failed, so it is not offered again.
  if (hadTop) mFreeBlocks.pop_back();
  return TempBlockLease(this, std::move(block));
}

void DnnTempStorageManager<DeviceKind::CPU>::Reset() { mFreeBlocks.clear(); }

}  // namespace drav
