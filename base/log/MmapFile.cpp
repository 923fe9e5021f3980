/*
 * Maps a file shared and read-write, under an exclusive lock tied to its open descriptor. The
 * MmapFile is filled in only after the last step has worked, so a failed lock, resize or mapping
 * leaves it closed.
 */
#include "base/log/MmapFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halden::hlog {

void MmapFile::close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  if (fd_ >= 0) ::close(fd_);  // releases the lock
  fd_ = -1;
}

bool openMmapFile(const std::string& path, size_t size, MmapFile& file) {
  if (path.empty() || size == 0) return false;
  file.close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (static_cast<size_t>(st.st_size) != size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return false;
  }
  // MAP_SHARED puts writes into the file's own pages, so they outlast a process that dies without
  // closing.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  file.data_ = p;
  file.size_ = size;
  file.fd_ = fd;
  return true;
}

void closeMmapFile(MmapFile& file) { file.close(); }

}  // namespace halden::hlog
