// Where tensor storage comes from. A tensor that names no allocator uses the
// 16-byte aligned heap (AlignedHeap.h).
#pragma once

#include <cstddef>

namespace vorn {

class Allocator {
 public:
  virtual ~Allocator();
  // A block of at least `size` bytes, 16-byte aligned; null when none can be had.
  virtual void* alloc_block(size_t size) = 0;
  // Takes back a block this allocator handed out.
  virtual void free_block(void* ptr) = 0;
};

}  // namespace vorn
