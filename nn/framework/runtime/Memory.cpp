/*
 * Hands out aligned heap memory, either plain or as counted blocks shared by handles. RefCntMem
 * keeps the count at the front of its block, so copying a handle is a pointer copy and an atomic
 * increment, and the last release frees count and data together. MemBlob adds an offset and size
 * on top and decides when a held block can be used again.
 */
#include "nn/framework/runtime/Memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {

using BlockCount = std::atomic<uint32_t>;
static_assert(sizeof(BlockCount) == 4, "the block's count is its first 32-bit word");

constexpr uint32_t kMinAlignment = 4;
constexpr uint64_t kCountBytes = 4;

BlockCount* countOf(void* block) { return static_cast<BlockCount*>(block); }

// An alignment of 0 asks for nothing, and testing it first avoids a division by zero.
bool isAligned(const void* pointer, uint32_t alignment) {
  return alignment == 0 || reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}

}  // namespace

void* AlignedMalloc(size_t size, size_t alignment) {
  // posix_memalign takes no alignment below a pointer's size. Asking for 1 byte in place of 0
  // keeps null as the sign of failure alone.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* pointer = nullptr;
  if (posix_memalign(&pointer, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return pointer;
}

void AlignedFree(void* pointer) { std::free(pointer); }

RefCntMem::RefCntMem(const RefCntMem& other) : mSize(other.mSize), mBlock(other.mBlock), mData(other.mData) {
  // Relaxed is enough, as the handle copied from keeps the block alive meanwhile.
  if (mBlock != nullptr) countOf(mBlock)->fetch_add(1, std::memory_order_relaxed);
}

RefCntMem& RefCntMem::operator=(const RefCntMem& other) {
  if (this == &other) return *this;
  // The new share is taken before the old one is dropped: for two handles of one block the count
  // goes from 2 to 3 and back to 2.
  if (other.mBlock != nullptr) countOf(other.mBlock)->fetch_add(1, std::memory_order_relaxed);
  Release();
  mSize = other.mSize;
  mBlock = other.mBlock;
  mData = other.mData;
  return *this;
}

RefCntMem::~RefCntMem() { Release(); }

bool RefCntMem::Allocate(uint32_t size, uint32_t alignment) {
  if (alignment < kMinAlignment) alignment = kMinAlignment;
  const uint32_t align_1 = alignment - 1;
  DRAV_CHECK(0 == (alignment & align_1));
  // The old block goes first, so a failed allocation leaves the handle empty and not on its former
  // data.
  Release();
  // In 64 bits: near 2^32 the sum would wrap to a few bytes in 32.
  const uint64_t blockBytes = uint64_t{size} + alignment + kCountBytes;
  if (blockBytes > SIZE_MAX) return false;
  void* block = std::malloc(static_cast<size_t>(blockBytes));
  if (block == nullptr) return false;
  new (block) BlockCount(1);
  // Rounding down removes less than `alignment`, so the data starts past the count and ends within
  // the block. A block at 0x1010 with alignment 64 and size 100 gives 0x1054, rounded to 0x1040: 4
  // bytes of count, 44 of gap, 100 of data and 20 of slack make 168.
  const uintptr_t data = (reinterpret_cast<uintptr_t>(block) + alignment + kCountBytes) & ~uintptr_t{align_1};
  mSize = size;
  mBlock = block;
  mData = reinterpret_cast<void*>(data);
  return true;
}

void RefCntMem::Release() {
  // fetch_sub returns the count before the change, so 1 marks the last handle. Acquire-release
  // order makes the other handles' writes complete before the block is freed.
  if (mBlock != nullptr && countOf(mBlock)->fetch_sub(1, std::memory_order_acq_rel) == 1) {
    countOf(mBlock)->~BlockCount();
    std::free(mBlock);
  }
  mSize = 0;
  mBlock = nullptr;
  mData = nullptr;
}

// A snapshot: other threads may change the count right after it is read.
uint32_t RefCntMem::RefCount() const {
  return mBlock == nullptr ? 0 : countOf(mBlock)->load(std::memory_order_acquire);
}

bool MemBlob::Allocate(uint32_t newSize, uint32_t alignment) {
  if (newSize == 0) return false;
  offset = 0;
  size = newSize;
  if (mem.Allocate(newSize, alignment)) return true;
  // Matches the handle, which a failed allocation leaves empty.
  size = 0;
  return false;
}

bool MemBlob::Reserve(uint32_t wanted, uint32_t alignment) {
  if (offset != 0) return false;
  // The view never shrinks: one of 100 bytes asked for 40 at an alignment it misses gets a fresh
  // block of 100.
  const uint32_t want = wanted > size ? wanted : size;
  if (wanted <= size && isAligned(mem.Data(), alignment)) return true;
  if (want == 0) return false;
  return Allocate(want, alignment);
}

bool MemBlob::Satisfies(const MemoryRequirement& requirement) const {
  // Tests the address after the offset: a view 16 bytes into a 64-aligned block meets alignment 16
  // but not 64.
  return size >= requirement.size && isAligned(Data(), requirement.alignment);
}

}  // namespace drav
