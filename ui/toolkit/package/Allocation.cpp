/*
 * Resizes a byte buffer and answers false when the size cannot be had, after reporting the
 * requested size to an observer that tests may set.
 */
#include "ui/toolkit/package/Allocation.h"

#include <new>
#include <stdexcept>

namespace zp {

namespace {

std::function<void(uint64_t)>& observer() {
  static std::function<void(uint64_t)> f;
  return f;
}

}  // namespace

bool resizeBytes(Bytes& bytes, uint64_t size) {
  if (observer()) observer()(size);
  bytes.clear();
  // Tested before the cast to size_t, which could cut a 64-bit size short.
  if (size > bytes.max_size()) return false;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    // Leaves an empty buffer behind on failure.
    bytes = Bytes();
    return false;
  }
  return true;
}

void setAllocationObserverForTesting(std::function<void(uint64_t)> f) { observer() = std::move(f); }

}  // namespace zp
