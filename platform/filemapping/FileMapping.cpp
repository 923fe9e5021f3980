#include "platform/filemapping/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/filemapping/FileMappingErrors.h"
#include "support/PercentEscape.h"

namespace platform::filemapping {
namespace {

// A creator meets an object of ours left under the name, unlinks it and tries
// again; another creator may be doing the same, so give up after a few turns.
constexpr int kCreateAttempts = 4;

int windowsError(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENAMETOOLONG:
    case EINVAL: return kErrorInvalidName;
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
    case EOVERFLOW: return kErrorNotEnoughMemory;
    default: return kErrorGenFailure;
  }
}

// The object behind `fd` belongs to this user; its identity is filled in.
int checkOwner(int fd, dev_t& dev, ino_t& ino) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return windowsError(errno);
  if (st.st_uid != ::geteuid()) return kErrorAccessDenied;
  dev = st.st_dev;
  ino = st.st_ino;
  return 0;
}

}  // namespace

int FileMapping::objectName(std::string_view name, std::string& object) {
  if (name.empty()) return kErrorInvalidName;
  std::string result = "/vantel." + std::to_string(::geteuid()) + ".";
  support::appendPercentEscaped(result, name, [](unsigned char c) { return c == '/' || c == '\\' || c == '\0'; });
  if (result.size() - 1 > NAME_MAX) return kErrorInvalidName;
  object = std::move(result);
  return 0;
}

int FileMapping::create(std::string_view name, uint64_t size, std::unique_ptr<FileMapping>& mapping) {
  std::string object;
  if (int error = objectName(name, object); error != 0) return error;
  if (size == 0) return kErrorInvalidParameter;
  if (size > static_cast<uint64_t>(INT64_MAX)) return kErrorNotEnoughMemory;
  support::UniqueFd fd;
  for (int attempt = 0; attempt < kCreateAttempts && !fd; ++attempt) {
    fd.reset(::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd) break;
    if (errno != EEXIST) return windowsError(errno);
    // Something has the name: ours left over (replace it), or another user's.
    support::UniqueFd existing(::shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!existing) {
      if (errno == ENOENT) continue;  // gone meanwhile
      return windowsError(errno);
    }
    dev_t dev;
    ino_t ino;
    if (int error = checkOwner(existing.get(), dev, ino); error != 0) return error;
    if (::shm_unlink(object.c_str()) != 0 && errno != ENOENT) return windowsError(errno);
  }
  if (!fd) return kErrorAccessDenied;
  // Reserve the pages now: on a full system the create fails, where a write
  // into an unbacked page would end the process.
  if (::posix_fallocate(fd.get(), 0, static_cast<off_t>(size)) != 0) {
    ::shm_unlink(object.c_str());
    return kErrorNotEnoughMemory;
  }
  dev_t dev;
  ino_t ino;
  if (int error = checkOwner(fd.get(), dev, ino); error != 0) {
    ::shm_unlink(object.c_str());
    return error;
  }
  mapping.reset(new FileMapping(std::move(fd), std::move(object), true, true, dev, ino));
  return 0;
}

int FileMapping::open(std::string_view name, bool writable, std::unique_ptr<FileMapping>& mapping) {
  std::string object;
  if (int error = objectName(name, object); error != 0) return error;
  support::UniqueFd fd(::shm_open(object.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0));
  if (!fd) return windowsError(errno);
  dev_t dev;
  ino_t ino;
  if (int error = checkOwner(fd.get(), dev, ino); error != 0) return error;
  mapping.reset(new FileMapping(std::move(fd), std::move(object), writable, false, dev, ino));
  return 0;
}

FileMapping::FileMapping(support::UniqueFd fd, std::string object, bool writable, bool creator, dev_t dev, ino_t ino)
    : fd_(std::move(fd)), object_(std::move(object)), writable_(writable), creator_(creator), dev_(dev), ino_(ino) {}

FileMapping::~FileMapping() {
  if (creator_ && stillNamed()) ::shm_unlink(object_.c_str());
}

uint64_t FileMapping::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool FileMapping::stillNamed() const {
  support::UniqueFd current(::shm_open(object_.c_str(), O_RDONLY | O_CLOEXEC, 0));
  struct stat st {};
  return current && ::fstat(current.get(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

int FileMapping::writeAt(uint64_t offset, const void* data, uint64_t length) const {
  if (!writable_) return kErrorAccessDenied;
  const uint64_t objectSize = size();
  if (offset > objectSize || length > objectSize - offset) return kErrorInvalidParameter;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t wrote = ::pwrite(fd_.get(), bytes, static_cast<size_t>(std::min<uint64_t>(length, SSIZE_MAX)),
                                   static_cast<off_t>(offset));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return windowsError(errno);
    }
    bytes += wrote;
    offset += static_cast<uint64_t>(wrote);
    length -= static_cast<uint64_t>(wrote);
  }
  return 0;
}

MappedView FileMapping::map(bool writable, uint64_t offset, uint64_t length, int* error) const {
  auto fail = [error](int code) {
    if (error != nullptr) *error = code;
    return MappedView();
  };
  if (writable && !writable_) return fail(kErrorAccessDenied);
  const uint64_t objectSize = size();
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  if (length == 0 || offset % page != 0 || offset > objectSize || length > objectSize - offset)
    return fail(kErrorInvalidParameter);
  if (length > SIZE_MAX) return fail(kErrorNotEnoughMemory);
  // The object's pages exist already (reserved at creation): populating the
  // page tables in one go spares a fault per page on the first touch, which
  // is most of a frame's cost when every frame maps its view afresh.
  void* address = ::mmap(nullptr, static_cast<size_t>(length), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                         MAP_SHARED | MAP_POPULATE, fd_.get(), static_cast<off_t>(offset));
  if (address == MAP_FAILED) return fail(windowsError(errno));
  if (error != nullptr) *error = 0;
  return MappedView(address, static_cast<size_t>(length));
}

}  // namespace platform::filemapping
