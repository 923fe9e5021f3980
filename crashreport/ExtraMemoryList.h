// The extra-memory list: address ranges the reporter should put in the report.
// Hosts add ranges at any time; the crash path adds its own after the crash,
// when it may no longer allocate, from a reserve set aside at initialisation.
#pragma once

#include <cstdint>

namespace HnBugReport::detail {

// Sets the crash-time reserve aside (once per process).
void prepareCrashReserve();

// Normal context: appends a range, growing the list on the heap.
bool addExtraMemory(uint64_t address, uint32_t size);

// Crash path: takes the list for good (later host additions are refused, so
// the list the reporter reads stays put). False when it could not be taken.
bool freezeExtraMemoryList();
// Crash path, after freezeExtraMemoryList: appends a range; a full list moves
// into the reserve. False when the reserve is exhausted.
bool addExtraMemoryWhileCrashing(uint64_t address, uint32_t size);

// Frees the list and forgets the crash-time state (UninitBugReport).
void releaseExtraMemoryList();

}  // namespace HnBugReport::detail
