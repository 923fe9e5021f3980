// The download the stand-in pretends to make for a loader source: every
// "ipc_PollingData" appends the next step of a source file to the target
// file and is answered with the bytes written so far. No timer: the file
// grows only as fast as the player host asks.
#pragma once

#include <cstdint>
#include <string>

namespace messenger {

// Empties `target` and makes each poll copy the next `step` bytes of `source`
// into it. False (with a line on standard output) when either file cannot be
// opened, or when both are the same file.
bool setDownloadGrowth(const std::string& source, const std::string& target, int64_t step);

// The first `polls` polls answer only after `ms` milliseconds (a messenger
// too slow for the host's call time-out).
void setPollStall(int ms, int polls);

// One poll's answer: the target's size after this step, 0 when no growth is
// set up. Capped at INT32_MAX, as the answer is an int32. A step that cannot
// be written is said once on standard output and ends the growth there.
int32_t growDownload();

}  // namespace messenger
