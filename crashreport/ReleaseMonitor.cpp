#include "crashreport/ReleaseMonitor.h"

#include "crashreport/CrashState.h"
#include "crashreport/ExtraMemoryList.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace HnBugReport::detail {
namespace {

using layout::kStackDepth;
using layout::kStackEntrySize;

// One lock covers the look-up and the append, so that a point added (and its
// records erased) never races with a recording of the same point.
SpinLock gMonitorLock;
std::unordered_set<const void*>* gPoints = nullptr;  // never freed: hosts may record during exit
// Count, then entries (pointer, kStackDepth return addresses): the reporter's form.
std::vector<unsigned char>* gStacks = nullptr;
std::atomic<bool> gMonitorFrozen{false};  // set once the crash path keeps gMonitorLock for good

void ensureContainers() {
  if (!gPoints) gPoints = new std::unordered_set<const void*>;
  if (!gStacks) gStacks = new std::vector<unsigned char>;
}

uint32_t entryCount() { return gStacks->empty() ? 0 : getU32(gStacks->data(), 0); }

}  // namespace

void addReleaseMonitorPoint(const void* pointer) {
  if (gMonitorFrozen) return;
  std::lock_guard<SpinLock> guard(gMonitorLock);
  ensureContainers();
  const uint32_t count = entryCount();
  if (count > 0) {
    std::vector<unsigned char> kept(4);
    uint32_t keptCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char* entry = gStacks->data() + 4 + i * kStackEntrySize;
      if (getU64(entry, 0) == addressOf(pointer)) continue;
      kept.insert(kept.end(), entry, entry + kStackEntrySize);
      ++keptCount;
    }
    putU32(kept.data(), 0, keptCount);
    if (keptCount == 0) kept.clear();
    gStacks->swap(kept);
  }
  gPoints->insert(pointer);
}

bool isMonitored(const void* pointer) {
  if (gMonitorFrozen) return false;
  std::lock_guard<SpinLock> guard(gMonitorLock);
  return gPoints && gPoints->count(pointer) != 0;
}

void storeCallStack(const void* pointer, void* const* frames, int depth) {
  unsigned char entry[kStackEntrySize] = {};
  putU64(entry, 0, addressOf(pointer));
  for (size_t i = 0; i < kStackDepth; ++i) {
    putU64(entry, 8 + 8 * i, static_cast<int>(i) < depth ? addressOf(frames[i]) : 0);
  }
  if (gMonitorFrozen) return;
  std::lock_guard<SpinLock> guard(gMonitorLock);
  if (!gPoints || !gPoints->count(pointer)) return;
  const uint32_t count = entryCount();
  if (count == UINT32_MAX) return;
  if (gStacks->empty()) gStacks->resize(4);
  gStacks->insert(gStacks->end(), entry, entry + kStackEntrySize);
  putU32(gStacks->data(), 0, count + 1);
}

void addMonitorStacksWhileCrashing() {
  if (gMonitorFrozen) return;
  // Kept locked for good: the array must not move while the reporter reads it.
  if (!gMonitorLock.tryLockFor(200)) return;
  gMonitorFrozen = true;
  if (gStacks && !gStacks->empty() && gStacks->size() <= UINT32_MAX) {
    addExtraMemoryWhileCrashing(addressOf(gStacks->data()), static_cast<uint32_t>(gStacks->size()));
  }
}

std::vector<unsigned char> monitorStacksSnapshot() {
  if (gMonitorFrozen) return {};
  std::lock_guard<SpinLock> guard(gMonitorLock);
  return gStacks ? *gStacks : std::vector<unsigned char>{};
}

}  // namespace HnBugReport::detail
