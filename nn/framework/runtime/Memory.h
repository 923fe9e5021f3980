// Reference-counted, aligned heap blocks (RefCntMem) and offset-and-size
// views onto them (MemBlob): where tensors, weights and pools keep their
// bytes. Handles are not thread-safe objects; the count they share is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drav {

// Plain aligned heap memory; `alignment` a power of two. Null on failure.
void* AlignedMalloc(size_t size, size_t alignment);
// Frees what AlignedMalloc gave; null is ignored.
void AlignedFree(void* pointer);

// Bytes and alignment (a power of two) that storage must offer.
struct MemoryRequirement {
  uint32_t size = 0;
  uint32_t alignment = 0;
};

// One handle of a shared block laid out as [count: 4 bytes][gap][data,
// aligned][slack], size + alignment + 4 bytes long. Copies share the block;
// the last handle to let go frees it.
class RefCntMem {
 public:
  RefCntMem() = default;
  RefCntMem(const RefCntMem& other);
  RefCntMem& operator=(const RefCntMem& other);
  virtual ~RefCntMem();

  // A fresh block of `size` usable bytes at `alignment` (below 4 counts as
  // 4; not a power of two is a failed check), replacing the held one. False
  // with the handle empty when the heap cannot give the whole block.
  bool Allocate(uint32_t size, uint32_t alignment);
  // Lets go of the block (freeing it at the last handle); the handle is empty.
  void Release();

  uint32_t Size() const { return mSize; }
  uint8_t* Data() const { return static_cast<uint8_t*>(mData); }
  const void* Block() const { return mBlock; }
  // Handles sharing the block (0 for an empty handle).
  uint32_t RefCount() const;

 private:
  uint32_t mSize = 0;
  void* mBlock = nullptr;
  void* mData = nullptr;
};

// A view of `size` bytes at `offset` into a block's data. Copies share the block.
struct MemBlob {
  uint32_t offset = 0;
  uint32_t size = 0;
  RefCntMem mem;

  // A fresh block of `size` bytes, the view covering it; a size of 0 is
  // false and changes nothing.
  bool Allocate(uint32_t size, uint32_t alignment);
  // Keeps the block when the view starts it, already holds `size` bytes and
  // its data meets `alignment`; else a fresh block of the larger of `size`
  // and the current size (contents not carried over). False for a view
  // with an offset, for a size of 0 and when the heap fails.
  bool Reserve(uint32_t size, uint32_t alignment);
  // Enough bytes and the view's first byte at the required alignment.
  bool Satisfies(const MemoryRequirement& requirement) const;

  // The view's first byte; null without a block.
  uint8_t* Data() const { return mem.Data() == nullptr ? nullptr : mem.Data() + offset; }
};

}  // namespace drav
