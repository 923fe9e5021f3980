#include "ui/toolkit/package/PackageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/LittleEndian.h"
#include "support/UniqueFd.h"
#include "support/WholeFile.h"
#include "ui/toolkit/package/PackageFormat.h"

namespace zp {

namespace {

// Pipes and devices are read in pieces of this size.
constexpr size_t kPiece = 64 * 1024;

// Reads until `bytes` holds `want` bytes or the file ends; false with errno
// on a read error.
bool readUpTo(int fd, std::string& bytes, size_t want) {
  while (bytes.size() < want) {
    const size_t had = bytes.size();
    const size_t room = std::min(kPiece, want - had);
    bytes.resize(had + room);
    const ssize_t n = ::read(fd, bytes.data() + had, room);
    if (n < 0 && errno == EINTR) {
      bytes.resize(had);
      continue;
    }
    if (n < 0) {
      bytes.resize(had);
      return false;
    }
    bytes.resize(had + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return true;
}

// What no reader would take whatever followed: the magic and the header size.
bool headerMatches(const std::string& bytes) {
  if (bytes.size() < kHeaderSize) return false;
  const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
  return std::memcmp(header + header::kMagic, kMagic, sizeof kMagic) == 0 &&
         support::loadLe32(header + header::kHeaderSize) == kHeaderSize;
}

}  // namespace

PackageFileRead ReadPackageFile(const std::string& path, std::string& bytes, std::string& problem) {
  bytes.clear();
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    problem = std::strerror(errno);
    return PackageFileRead::kUnreadable;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    problem = std::strerror(errno);
    return PackageFileRead::kUnreadable;
  }
  if (S_ISDIR(status.st_mode)) {
    problem = std::strerror(EISDIR);
    return PackageFileRead::kUnreadable;
  }
  if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > kMaxPackageBytes) {
    problem = support::largerThanText(kMaxPackageBytes);
    return PackageFileRead::kUnreadable;
  }
  // The header first: a pipe's bytes cannot be read again, so the check
  // comes between the reads rather than after a whole-file read.
  if (!readUpTo(file.get(), bytes, kHeaderSize)) {
    problem = std::strerror(errno);
    return PackageFileRead::kUnreadable;
  }
  if (!headerMatches(bytes)) {
    bytes.clear();
    return PackageFileRead::kNotAPackage;
  }
  if (S_ISREG(status.st_mode)) bytes.reserve(static_cast<size_t>(status.st_size));
  // One byte past the bound at most tells a file over it, whatever its kind
  // (a regular file may grow while it is read).
  if (!readUpTo(file.get(), bytes, kMaxPackageBytes + 1)) {
    problem = std::strerror(errno);
    return PackageFileRead::kUnreadable;
  }
  if (bytes.size() > kMaxPackageBytes) {
    bytes = std::string();
    problem = support::largerThanText(kMaxPackageBytes);
    return PackageFileRead::kUnreadable;
  }
  return PackageFileRead::kRead;
}

}  // namespace zp
