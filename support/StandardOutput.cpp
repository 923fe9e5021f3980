#include "support/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace support {

bool flushStandardOutput(std::string& reason) {
  // A write that failed before the flush left its mark on the stream, and
  // its errno as the last failure; what is still buffered fails here.
  const int earlier = errno;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return true;
  const int error = !flushed && errno != 0 ? errno : earlier;
  reason = error != 0 ? std::strerror(error) : "the write failed";
  return false;
}

}  // namespace support
