#include "support/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {
namespace {

// The most memory grows by before the bytes for it have come: what an
// endless source, or a header that claims more than comes, costs beyond the
// bytes its reader keeps.
constexpr uint64_t kPiece = 64 * 1024;

// Reads up to `count` bytes, fewer only at the end; -1 with errno set.
ssize_t readFully(int fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool InputFile::open(const std::string& path, std::string& problem) {
  fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  size_.reset();
  position_ = 0;
  if (!fd_) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) {
    problem = std::strerror(errno);
    fd_.reset();
    return false;
  }
  // A folder opens, but its first read fails: say what it is.
  if (S_ISDIR(status.st_mode)) {
    problem = std::strerror(EISDIR);
    fd_.reset();
    return false;
  }
  if (S_ISREG(status.st_mode)) size_ = static_cast<uint64_t>(status.st_size);
  return true;
}

std::optional<uint64_t> InputFile::sizeLeft() const {
  if (!size_) return std::nullopt;
  return *size_ > position_ ? *size_ - position_ : 0;
}

bool InputFile::append(std::string& bytes, uint64_t count, std::string& problem) {
  while (count > 0) {
    uint64_t want = std::min(count, kPiece);
    // Up to a regular file's end and one byte past it: a string sized to
    // hold the file (and that byte) then holds it without growing.
    if (size_ && position_ <= *size_) want = std::min(want, *size_ - position_ + 1);
    const size_t piece = static_cast<size_t>(want);
    const size_t had = bytes.size();
    bytes.resize(had + piece);
    const ssize_t n = readFully(fd_.get(), bytes.data() + had, piece);
    if (n < 0) {
      bytes.resize(had);
      problem = std::strerror(errno);
      return false;
    }
    bytes.resize(had + static_cast<size_t>(n));
    position_ += static_cast<uint64_t>(n);
    if (static_cast<size_t>(n) < piece) return true;
    count -= piece;
  }
  return true;
}

bool InputFile::hasMore(bool& more, std::string& problem) {
  char byte = 0;
  const ssize_t n = readFully(fd_.get(), &byte, 1);
  if (n < 0) {
    problem = std::strerror(errno);
    return false;
  }
  position_ += static_cast<uint64_t>(n);
  more = n == 1;
  return true;
}

ssize_t InputFile::readSome(void* out, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_.get(), out, count);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) position_ += static_cast<uint64_t>(n);
    return n;
  }
}

}  // namespace support
