// Opening files by UTF-8 path: every file of the log goes through here.
#pragma once

#include <cstdio>

namespace halden::comm {

// Opens `path` (UTF-8) with the C library's `mode`; null on failure or when
// either text is null or not well-formed UTF-8. The descriptor is not
// inherited by programs this process starts.
FILE* fopenUtf8(const char* path, const char* mode);

}  // namespace halden::comm
