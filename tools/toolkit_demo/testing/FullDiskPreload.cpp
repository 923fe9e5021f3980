// A disk that fills up, for tests of how a program writes its files when a
// write fails part way. Preloaded, it fails every write to a file in the
// folder $FULL_DISK_FOLDER (an absolute path without links) at and past
// byte $FULL_DISK_BYTES of the file with ENOSPC, writing what fits before
// it, as a full disk would. Every other file (standard output, shared
// memory) is written as usual.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction realWrite() {
  static const auto real = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
  return real;
}

// How many of `count` bytes fit at the file's position: all of them for a
// file outside the folder.
size_t room(int fd, size_t count) {
  const char* folder = std::getenv("FULL_DISK_FOLDER");
  const char* bytes = std::getenv("FULL_DISK_BYTES");
  if (!folder || !bytes) return count;
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  if (length <= 0) return count;
  const std::string prefix = std::string(folder) + "/";
  if (std::string(path, static_cast<size_t>(length)).rfind(prefix, 0) != 0) return count;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const auto limit = static_cast<off_t>(std::strtoll(bytes, nullptr, 10));
  if (position < 0) return count;
  return position >= limit ? 0 : std::min(count, static_cast<size_t>(limit - position));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  const size_t fits = room(fd, count);
  if (fits == 0 && count > 0) {
    errno = ENOSPC;
    return -1;
  }
  return realWrite()(fd, buffer, fits);
}

// A stream's buffered writes gather their pieces in one call: each piece goes
// through write, up to the first that does not go whole.
extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  ssize_t total = 0;
  for (int i = 0; i < count; ++i) {
    const ssize_t written = write(fd, pieces[i].iov_base, pieces[i].iov_len);
    if (written < 0) return total > 0 ? total : -1;
    total += written;
    if (static_cast<size_t>(written) < pieces[i].iov_len) break;
  }
  return total;
}
