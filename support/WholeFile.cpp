#include "support/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/UniqueFd.h"

namespace support {
namespace {

// Pipes and devices are read in pieces of this size, so that an endless one
// costs no more than the bound plus one piece.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

std::string largerThanText(std::size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit, std::string& problem) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (S_ISDIR(status.st_mode)) {
    problem = std::strerror(EISDIR);
    return std::nullopt;
  }
  std::string bytes;
  if (S_ISREG(status.st_mode)) {
    if (static_cast<unsigned long long>(status.st_size) > limit) {
      problem = largerThanText(limit);
      return std::nullopt;
    }
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  }
  // Read until the end, whatever the size said: a file that grows while it
  // is read is still held to the bound.
  for (;;) {
    const std::size_t left = limit - std::min(limit, bytes.size());
    const std::size_t room = left >= kPiece ? kPiece : left + 1;
    const std::size_t had = bytes.size();
    bytes.resize(had + room);
    const ssize_t n = ::read(file.get(), bytes.data() + had, room);
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (n < 0) {
      problem = std::strerror(errno);
      return std::nullopt;
    }
    bytes.resize(had + static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      problem = largerThanText(limit);
      return std::nullopt;
    }
    if (n == 0) return bytes;
  }
}

}  // namespace support
