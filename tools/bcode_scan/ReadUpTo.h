// Reading an open file in steps, whatever its kind (a regular file, a pipe,
// a device that never ends), so that a picture's first bytes can name its
// format, and with it its bound, before the rest is read.
#pragma once

#include <cstddef>
#include <string>

namespace bcode_scan {

// Reads from `fd` onto the end of `bytes` until `bytes` holds `size` bytes or
// the file ends; never asks for more than that. False, with the system's
// reason in `problem`, when a read fails.
bool readUpTo(int fd, std::string& bytes, std::size_t size, std::string& problem);

}  // namespace bcode_scan
