/*
 * Moves package bytes through one of two backends: a C file handle, or a read position over a
 * memory block. The file calls test the handle first, so once Close has cleared it they answer 0,
 * false or -1, and a second Close answers true. The memory backend keeps its own position, which
 * Seek may put past the end and Read then advances by what it copied.
 */
#include "ui/toolkit/package/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zp {

std::unique_ptr<zpStreamFile> zpStreamFile::Open(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (!file) return nullptr;
  // Unbuffered, so that every write's result is the file's own: a full disk
  // shows at the write that meets it, not at some later flush.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return std::unique_ptr<zpStreamFile>(new zpStreamFile(file));
}

zpStreamFile::~zpStreamFile() { Close(); }

bool zpStreamFile::Close() {
  if (!file_) return true;
  // fclose ends the handle even when it reports a failure, so file_ is cleared either way and the
  // destructor does not close it twice.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

int zpStreamFile::Flush() { return file_ ? std::fflush(file_) : -1; }

bool zpStreamFile::Seek(int64_t offset, Origin origin) {
  static_assert(sizeof(off_t) == 8);
  const int whence = origin == kBegin ? SEEK_SET : origin == kCurrent ? SEEK_CUR : SEEK_END;
  return file_ && ::fseeko(file_, offset, whence) == 0;
}

// A failed ftello also answers 0, so 0 alone does not prove the stream is at its start.
uint64_t zpStreamFile::Tell() {
  const off_t position = file_ ? ::ftello(file_) : -1;
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t zpStreamFile::Read(void* buffer, uint64_t bytes) {
  if (!file_ || bytes > std::numeric_limits<size_t>::max()) return 0;
  return std::fread(buffer, 1, static_cast<size_t>(bytes), file_);
}

uint64_t zpStreamFile::Write(const void* buffer, uint64_t bytes) {
  if (!file_ || bytes > std::numeric_limits<size_t>::max()) return 0;
  return std::fwrite(buffer, 1, static_cast<size_t>(bytes), file_);
}

bool zpStreamBuf::Seek(int64_t offset, Origin origin) {
  int64_t target = offset;
  if (origin == kCurrent && __builtin_add_overflow(static_cast<int64_t>(position_), offset, &target)) return false;
  // With 100 bytes, Seek(10, kEnd) gives 90 and Seek(-10, kEnd) gives 110.
  if (origin == kEnd && __builtin_sub_overflow(static_cast<int64_t>(size_), offset, &target)) return false;
  if (target < 0) return false;
  position_ = static_cast<uint64_t>(target);
  return true;
}

uint64_t zpStreamBuf::Read(void* buffer, uint64_t bytes) {
  // Without this test a position past the end would wrap the subtraction below to a huge count.
  if (position_ >= size_) return 0;
  const uint64_t copied = std::min(bytes, size_ - position_);
  std::memcpy(buffer, block_ + position_, static_cast<size_t>(copied));
  position_ += copied;
  return copied;
}

}  // namespace zp
