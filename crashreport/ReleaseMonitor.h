// Release monitor points: call stacks recorded whenever a monitored pointer
// passes RecordCallStackIfNeed, kept ready in the byte form the reporter reads
// so that the crash path only has to name them.
#pragma once

#include <cstdint>
#include <vector>

namespace HnBugReport::detail {

void addReleaseMonitorPoint(const void* pointer);
bool isMonitored(const void* pointer);
// Stores `depth` return addresses (missing ones as zero) for the pointer,
// when it is still monitored.
void storeCallStack(const void* pointer, void* const* frames, int depth);

// Crash path: adds the recorded stacks to the extra-memory list and keeps
// them unchanged from then on.
void addMonitorStacksWhileCrashing();

// The recorded stacks in their byte form (empty when none).
std::vector<unsigned char> monitorStacksSnapshot();

}  // namespace HnBugReport::detail
