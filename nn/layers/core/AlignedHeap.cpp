#include "nn/layers/core/AlignedHeap.h"

#include <cstdlib>

namespace vorn {

void* aligned_heap_alloc(size_t size) {
  void* ptr = nullptr;
  // posix_memalign with size 0 may return a unique pointer or null; ask for
  // one byte so that a successful call always yields a freeable block.
  if (posix_memalign(&ptr, 16, size == 0 ? 1 : size) != 0) return nullptr;
  return ptr;
}

void aligned_heap_free(void* ptr) { std::free(ptr); }

}  // namespace vorn
