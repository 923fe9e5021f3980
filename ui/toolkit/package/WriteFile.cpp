/*
 * Writes an entry's bytes in place on a stream shared by the whole package. The package remembers
 * which accessor the stream stands ready for: Write seeks only when that is not this object, and
 * Seek gives up the claim so the next Write seeks again.
 */
#include "ui/toolkit/package/WriteFile.h"

#include <algorithm>

#include "ui/toolkit/package/Package.h"

namespace zp {

WriteFile::WriteFile(Package& package, uint32_t index)
    : package_(package),
      dataOffset_(package.dataOffset(index)),
      nameHash_(package.nameHash(index)),
      flags_(package.flags(index)),
      size_(package.storedSize(index)) {}

WriteFile::~WriteFile() { package_.forgetAccessor(this); }

void WriteFile::Seek(uint32_t position) {
  position_ = position < size_ ? position : size_;
  // The stream no longer stands where the next write starts.
  package_.forgetAccessor(this);
}

uint32_t WriteFile::Write(const void* buffer, uint32_t count) {
  // With size 100 and position 95, a request for 20 writes 5.
  count = std::min(count, size_ - position_);
  if (count == 0) return 0;
  if (!package_.isAccessor(this)) {
    if (!package_.stream().Seek(static_cast<int64_t>(dataOffset_ + position_), zpStream::kBegin)) {
      // After a failed seek the stream's place is unknown, so nobody may keep the claim.
      package_.setAccessor(nullptr);
      return 0;
    }
    package_.setAccessor(this);
  }
  const auto written = static_cast<uint32_t>(package_.stream().Write(buffer, count));
  position_ += written;
  const int index = package_.findEntry(nameHash_);
  if (index == Package::kNotFound) {
    size_ = 0;
    return 0;
  }
  package_.setAvailableSize(static_cast<uint32_t>(index), position_);
  package_.markDirty();
  return written;
}

}  // namespace zp
