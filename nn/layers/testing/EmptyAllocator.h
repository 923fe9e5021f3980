// Test allocator that never has memory, to drive the paths where a tensor's
// storage cannot be had.
#pragma once

#include <cstddef>

#include "nn/layers/core/Allocator.h"

namespace vorn::test {

class EmptyAllocator : public Allocator {
 public:
  void* alloc_block(size_t) override { return nullptr; }
  void free_block(void*) override {}
};

}  // namespace vorn::test
