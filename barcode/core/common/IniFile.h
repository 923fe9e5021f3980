#pragma once

#include <INIReader.h>

#include <cstddef>

namespace bcode {

// Largest tunables file read: a few dozen settings take a few KiB; a larger
// file (/dev/zero, /dev/urandom, a file named by mistake) is not one.
constexpr std::size_t kMaxIniBytes = std::size_t{1} << 20;

// The settings of the tunables file `path` ("./global.ini") as INIReader
// parses them, read within kMaxIniBytes whatever the file's kind: a device
// that never ends must neither hang the reader nor grow its table without
// end. A missing file reads as an empty one; so does a file that cannot be
// read (a folder) or is larger than the bound, and a diagnostic line says why.
INIReader readIniFile(const char* path);

}  // namespace bcode
