// A thread-safe pool that keeps every block it lent and lends a free block
// again to a later request of a similar size; blocks go back to the heap only
// when the pool is destroyed.
#pragma once

#include "nn/layers/core/Allocator.h"

namespace vorn {

struct PoolAllocatorState;

class PoolAllocator : public Allocator {
 public:
  PoolAllocator();
  ~PoolAllocator() override;
  PoolAllocator(const PoolAllocator&) = delete;
  PoolAllocator& operator=(const PoolAllocator&) = delete;

  // A free block of size S is lent for a request n when S >= n and
  // S * ratio <= n. Ratios outside 0..1 are reported and ignored. Not to be
  // called while other threads allocate.
  void set_size_compare_ratio(float ratio);

  void* alloc_block(size_t size) override;
  void free_block(void* ptr) override;

 private:
  PoolAllocatorState* state_;
};

}  // namespace vorn
