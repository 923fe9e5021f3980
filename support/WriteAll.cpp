/*
 * Moves a pointer and a remaining count past what each write(2) took, until nothing is left; a
 * size of 0 makes no call.
 */
#include "support/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace support {

int writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace support
