// The plug-in's debug line: printf-style text plus a line feed, handed to the
// debugger output (platform/debugout). No time stamp, level or thread id. A
// message longer than 16,382 bytes is cut so that it, the line feed and the
// terminating zero fill the 16,384-byte buffer exactly. Any thread; it uses
// only the caller's stack and takes no lock.
#pragma once

namespace liveplayer {

inline constexpr int kDebugLogBufferSize = 16384;

void debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace liveplayer
