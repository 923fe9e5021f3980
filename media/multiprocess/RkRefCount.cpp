/*
 * Counts references atomically; the release that reaches zero destroys the object.
 */
#include "media/multiprocess/RkRefCount.h"

int32_t RkRefCount::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t RkRefCount::Release() {
  // Acquire-release ordering makes the other owners' earlier writes visible to the thread that
  // deletes.
  const int32_t count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) DeleteThis();
  return count;
}

void RkRefCount::DeleteThis() { delete this; }

bool RkRefCount::TryAddRef() {
  int32_t count = count_.load(std::memory_order_relaxed);
  do {
    // Zero means destruction has begun, so no new reference may be handed out.
    if (count == 0) return false;
  } while (!count_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
  return true;
}
