// Zero-filling allocators of the core's C records. Blocks come from malloc and
// are released with free, so any module may free what another allocated.
#pragma once

#include <cstddef>

// Largest block the core allocates.
inline constexpr size_t kRkMaxAllocSize = 0x7FFFFFDF;

// Zero-filled block; null when size is 0, above kRkMaxAllocSize, or out of memory.
void* rkMallocz(size_t size);
// Zero-filled count x elementSize bytes; null when the product is 0, would
// overflow or exceeds kRkMaxAllocSize, or out of memory.
void* rkMalloczArray(size_t count, size_t elementSize);
