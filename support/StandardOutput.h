// Whether what a program wrote to standard output got there: a listing or a
// usage that met a full disk or a closed pipe is no success.
#pragma once

namespace support {

// Flushes standard output; true when everything written to it got there,
// else false with `error` the system's errno for it (0 when the C library
// set none).
bool flushStandardOutput(int& error);

}  // namespace support
