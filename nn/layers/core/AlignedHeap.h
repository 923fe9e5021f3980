// The library's default storage: 16-byte aligned heap blocks.
#pragma once

#include <cstddef>

namespace vorn {

// Null when the heap cannot supply `size` bytes.
void* aligned_heap_alloc(size_t size);
// Accepts null.
void aligned_heap_free(void* ptr);

}  // namespace vorn
