// The descriptor of one engine memory block, as the allocator hands it out and
// as JavaScript receives it (its bytes and its memory id).
#pragma once

#include <cstdint>

namespace tarvo::engine {

struct MemoryBlock {
  uint32_t size = 0;      // the byte count that was asked for
  uint32_t memoryId = 0;  // the block's id within its allocator
  void* data = nullptr;   // first byte of the block

  // All three zero: no block (a refused or empty allocation).
  bool empty() const { return size == 0 && memoryId == 0 && data == nullptr; }
  bool operator==(const MemoryBlock&) const = default;
};

}  // namespace tarvo::engine
