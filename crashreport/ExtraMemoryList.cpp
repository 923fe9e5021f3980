/*
 * Keeps address ranges in one contiguous byte array and stores that array's address in the crash
 * block whenever it moves. Host additions grow it on the heap under gLock. Once
 * freezeExtraMemoryList holds that lock for good, addExtraMemoryWhileCrashing takes over and grows
 * it by copying into memory that prepareCrashReserve mapped beforehand.
 */
#include "crashreport/ExtraMemoryList.h"

#include "crashreport/CrashState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

namespace HnBugReport::detail {
namespace {

using layout::kListEntrySize;
using layout::kListFirstCapacity;
using layout::kListHeaderSize;

// Room for about 65,000 ranges after a crash; pages are only touched when used.
constexpr size_t kReserveSize = 1024 * 1024;

SpinLock gLock;
// Capacity at offset 0, count at offset 4, entries after the header; null until the first range is
// added.
unsigned char* gList = nullptr;
bool gListInReserve = false;
// Set once the crash path owns the list (it then keeps gLock for good).
std::atomic<bool> gFrozen{false};
unsigned char* gReserve = nullptr;
// Only moves forward: space of earlier copies is not reused until releaseExtraMemoryList rewinds
// it.
size_t gReserveUsed = 0;

size_t listBytes(uint64_t capacity) { return kListHeaderSize + capacity * kListEntrySize; }

// Has to follow every change of gList, since the block holds a raw address that a move makes
// stale.
void publish() {
  if (unsigned char* block = processState().block.load()) {
    putU64(block, extraMemoryListField(processState().version), addressOf(gList));
  }
}

// The caller guarantees a list with a free entry. The count is raised last, after the entry is
// complete.
void append(uint64_t address, uint32_t size) {
  const uint32_t count = getU32(gList, 4);
  unsigned char* entry = gList + listBytes(count);
  putU64(entry, 0, address);
  putU32(entry, 8, size);
  putU32(entry, 12, 0);
  putU32(gList, 4, count + 1);
}

}  // namespace

void prepareCrashReserve() {
  std::lock_guard<SpinLock> guard(gLock);
  if (gReserve) return;
  void* p = mmap(nullptr, kReserveSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p != MAP_FAILED) gReserve = static_cast<unsigned char*>(p);
}

bool addExtraMemory(uint64_t address, uint32_t size) {
  if (gFrozen) return false;  // a crash is being reported
  std::lock_guard<SpinLock> guard(gLock);
  if (!processState().block.load()) return false;
  if (!gList) {
    gList = static_cast<unsigned char*>(calloc(1, listBytes(kListFirstCapacity)));
    if (!gList) return false;
    putU32(gList, 0, kListFirstCapacity);
    gListInReserve = false;
    publish();
  } else {
    const uint32_t capacity = getU32(gList, 0);
    if (getU32(gList, 4) == capacity) {
      // The doubled capacity must fit its 32-bit field: 0x7FFFFFFF still grows to 0xFFFFFFFE,
      // 0x80000000 is refused.
      if (capacity > UINT32_MAX / 2) return false;
      const uint64_t grown = uint64_t{capacity} * 2;
      unsigned char* bigger;
      if (gListInReserve) {
        bigger = static_cast<unsigned char*>(malloc(listBytes(grown)));
        if (bigger) memcpy(bigger, gList, listBytes(capacity));
      } else {
        bigger = static_cast<unsigned char*>(realloc(gList, listBytes(grown)));
      }
      if (!bigger) return false;  // the list stays as it was
      gList = bigger;
      gListInReserve = false;
      putU32(gList, 0, static_cast<uint32_t>(grown));
      publish();
    }
  }
  append(address, size);
  return true;
}

bool freezeExtraMemoryList() {
  if (gFrozen) return true;
  // The crashed thread may hold the lock itself; then the list is left alone.
  if (!gLock.tryLockFor(200)) return false;
  // gLock stays held on return; releaseExtraMemoryList gives it up.
  gFrozen = true;
  return true;
}

bool addExtraMemoryWhileCrashing(uint64_t address, uint32_t size) {
  if (!gFrozen || !processState().block.load()) return false;
  // A missing list counts as 0 of 0, hence full, so the first range takes the growth path too.
  const uint32_t capacity = gList ? getU32(gList, 0) : 0;
  const uint32_t count = gList ? getU32(gList, 4) : 0;
  if (count == capacity) {
    const uint64_t grown = capacity == 0 ? kListFirstCapacity : uint64_t{capacity} * 2;
    const size_t bytes = listBytes(grown);
    if (!gReserve || grown > UINT32_MAX || bytes > kReserveSize - gReserveUsed) return false;
    unsigned char* moved = gReserve + gReserveUsed;
    gReserveUsed += bytes;
    if (gList) memcpy(moved, gList, listBytes(count));
    // The heap list is left behind: freeing is not safe inside a signal handler.
    gList = moved;
    gListInReserve = true;
    putU32(gList, 0, static_cast<uint32_t>(grown));
    putU32(gList, 4, count);
    publish();
  }
  append(address, size);
  return true;
}

void releaseExtraMemoryList() {
  // The lock kept since the freeze must be given up before the guard below takes it again.
  if (gFrozen) {
    gFrozen = false;
    gLock.unlock();
  }
  std::lock_guard<SpinLock> guard(gLock);
  if (!gListInReserve) free(gList);
  gList = nullptr;
  gListInReserve = false;
  gReserveUsed = 0;
  publish();
}

}  // namespace HnBugReport::detail
