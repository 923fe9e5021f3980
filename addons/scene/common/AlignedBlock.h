// Heap blocks at a chosen alignment. The 4 bytes before the returned address
// hold the distance back to the start of the heap block, which alignedFree
// uses to give it back.
#pragma once

#include <cstdint>

namespace tarvo::engine {

// `size` bytes at a multiple of `alignment` (at least 4; smaller alignments
// give 4-aligned blocks); null when the heap has no room.
void* alignedAlloc(uint32_t alignment, uint32_t size);
// Frees a block of alignedAlloc; null does nothing.
void alignedFree(void* address);

}  // namespace tarvo::engine
