// Whether what a program wrote to standard output got there: a listing or a
// usage that met a full disk or a closed pipe is no success.
#pragma once

#include <string>

namespace support {

// Flushes standard output; true when everything written to it got there,
// else false with `reason` the system's words for the failure ("No space
// left on device"): the flush's own, or for a write that failed before it,
// the errno that write left. "the write failed" where there is none.
bool flushStandardOutput(std::string& reason);

}  // namespace support
