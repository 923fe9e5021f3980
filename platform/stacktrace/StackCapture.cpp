#include "platform/stacktrace/StackCapture.h"

#include <execinfo.h>

#include <algorithm>

namespace platform::stacktrace {

namespace {
// Enough for any stack a caller asks about; deeper frames are cut.
constexpr int kMaxWalk = 512;
}  // namespace

// Not inlined, so that its caller's return address is its own to read.
__attribute__((noinline)) int captureReturnAddresses(void** frames, int capacity, int skip) {
  if (capacity <= 0 || skip < 0) return 0;
  void* walk[kMaxWalk];
  // This function's frame and a wrapper's come on top of what is asked for.
  const int n = backtrace(walk, std::min(kMaxWalk, 2 + skip + capacity));
  // The walk starts in this function, or a frame deeper where a sanitizer's
  // wrapper of backtrace stands between: the caller's frame is the one
  // holding this call's return address.
  void* const intoCaller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; ++i) {
    if (walk[i] == intoCaller) {
      first = i;
      break;
    }
  }
  first += skip;
  const int stored = std::max(0, std::min(capacity, n - first));
  std::copy(walk + first, walk + first + stored, frames);
  return stored;
}

}  // namespace platform::stacktrace
