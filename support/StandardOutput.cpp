#include "support/StandardOutput.h"

#include <cerrno>
#include <cstdio>

namespace support {

bool flushStandardOutput(int& error) {
  errno = 0;
  // A buffered stream's writes fail at the flush; one that failed earlier
  // left its mark on the stream.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  error = errno;
  return false;
}

}  // namespace support
