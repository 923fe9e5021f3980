/*
 * Allocates zero-filled memory through calloc, checking sizes first so that a count times element
 * size cannot wrap.
 */
#include "media/core/utils/RkMemory.h"

#include <cstdlib>

void* rkMallocz(size_t size) {
  if (size == 0 || size > kRkMaxAllocSize) return nullptr;
  return std::calloc(1, size);
}

void* rkMalloczArray(size_t count, size_t elementSize) {
  if (elementSize == 0 || count >= 0x7FFFFFFFu / elementSize) return nullptr;
  return rkMallocz(count * elementSize);
}
