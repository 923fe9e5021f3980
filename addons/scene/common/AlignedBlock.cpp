#include "addons/scene/common/AlignedBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tarvo::engine {
namespace {

// The distance word before each block, and the smallest alignment it allows.
constexpr uint32_t kDistanceWordSize = 4;

}  // namespace

void* alignedAlloc(uint32_t alignment, uint32_t size) {
  const uintptr_t step = std::max(alignment, kDistanceWordSize);
  uint8_t* heap = static_cast<uint8_t*>(std::malloc(step + size_t{size} + kDistanceWordSize));
  if (heap == nullptr) return nullptr;
  // The largest multiple of the alignment at most step + 3 bytes in: at
  // least 4 bytes in, for the distance word, and leaving `size` bytes.
  const uintptr_t start = reinterpret_cast<uintptr_t>(heap);
  const uintptr_t aligned = (start + step + kDistanceWordSize - 1) / step * step;
  const uint32_t distance = static_cast<uint32_t>(aligned - start);
  uint8_t* result = heap + distance;
  std::memcpy(result - kDistanceWordSize, &distance, sizeof distance);
  return result;
}

void alignedFree(void* address) {
  if (address == nullptr) return;
  uint8_t* result = static_cast<uint8_t*>(address);
  uint32_t distance = 0;
  std::memcpy(&distance, result - kDistanceWordSize, sizeof distance);
  std::free(result - distance);
}

}  // namespace tarvo::engine
