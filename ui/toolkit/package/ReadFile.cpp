/*
 * Serves reads of one package entry through the package's single shared stream, either byte for
 * byte or by inflating. The package remembers which object last positioned that stream: File skips
 * its seek while it is still that accessor, whereas CompressedFile seeks before each stream read
 * and registers itself, so that a File reading next knows to seek again. CompressedFile loads its
 * chunk table on construction, and Read then goes through readWhole or readChunk, both of which
 * end in inflateInto.
 */
#include "ui/toolkit/package/ReadFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "support/LittleEndian.h"
#include "ui/toolkit/package/Package.h"
#include "ui/toolkit/package/PackageFormat.h"

namespace zp {

File::File(Package& package, uint32_t index)
    : package_(package),
      dataOffset_(package.dataOffset(index)),
      nameHash_(package.nameHash(index)),
      flags_(package.flags(index)),
      size_(package.storedSize(index)) {}

// Without this the package would keep the address of a destroyed object, and a new file allocated
// there could pass for the accessor and skip its seek.
File::~File() { package_.forgetAccessor(this); }

void File::Seek(uint32_t position) {
  position_ = position < size_ ? position : size_;
  // The stream no longer stands where the next read starts.
  package_.forgetAccessor(this);
}

// Looks the entry up by hash on each call, so the answer follows the package's present state; an
// entry no longer found counts as 0 bytes.
uint32_t File::GetAvailableSize() const {
  const int index = package_.findEntry(nameHash_);
  return index == Package::kNotFound ? 0 : package_.availableSize(static_cast<uint32_t>(index));
}

uint32_t File::Read(void* buffer, uint32_t count) {
  // Seek and Read keep position_ at or below size_, so the subtraction cannot wrap.
  count = std::min(count, size_ - position_);
  if (count == 0) return 0;
  if (!package_.isAccessor(this)) {
    if (!package_.stream().Seek(static_cast<int64_t>(dataOffset_ + position_), zpStream::kBegin)) {
      // After a failed seek the stream's place is unknown, so nobody may count on it.
      package_.setAccessor(nullptr);
      return 0;
    }
    package_.setAccessor(this);
  }
  // A short read (the source ends early) answers what it got: a caller that
  // wants the whole file sees that it did not get it.
  const auto got = static_cast<uint32_t>(package_.stream().Read(buffer, count));
  position_ += got;
  return got;
}

// storedSize_ must stay declared before uncompressedSize_, whose initializer reads it.
CompressedFile::CompressedFile(Package& package, uint32_t index, uint32_t chunkSize)
    : package_(package),
      dataOffset_(package.dataOffset(index)),
      nameHash_(package.nameHash(index)),
      chunkSize_(chunkSize),
      flags_(package.flags(index)),
      storedSize_(package.storedSize(index)),
      uncompressedSize_(storedSize_ == 0 ? 0 : package.uncompressedSize(index)) {
  if (storedSize_ == 0 || chunkSize_ == 0) return;
  // Rounds up, in 64 bits so that the sum cannot wrap: 10000 bytes in chunks of 4096 give 14095 /
  // 4096 = 3 chunks. Fewer than two chunks means a single stream with no table.
  chunkCount_ = (uint64_t{uncompressedSize_} + chunkSize_ - 1) / chunkSize_;
  if (chunkCount_ < 2) return;
  const uint64_t tableBytes = 4 * chunkCount_;
  // The table lies inside the stored bytes, and its first offset is its own
  // size: a table that cannot fit is refused before it is read.
  if (package.availableSize(index) < tableBytes || tableBytes >= storedSize_) {
    usable_ = false;
    return;
  }
  Bytes table;
  if (!resizeBytes(table, tableBytes) || !package_.stream().Seek(static_cast<int64_t>(dataOffset_), zpStream::kBegin)) {
    usable_ = false;
    return;
  }
  package_.setAccessor(this);
  if (package_.stream().Read(table.data(), tableBytes) != tableBytes) {
    usable_ = false;
    return;
  }
  chunkTable_.resize(static_cast<size_t>(chunkCount_));
  for (size_t i = 0; i < chunkTable_.size(); ++i) chunkTable_[i] = support::loadLe32(table.data() + 4 * i);
  // The per-chunk caches get their size only for a good table; Read turns an unusable file away
  // before it would index them.
  usable_ = checkChunkTable();
  if (usable_) {
    chunks_.resize(chunkTable_.size());
    cached_.assign(chunkTable_.size(), false);
  }
}

CompressedFile::~CompressedFile() { package_.forgetAccessor(this); }

// Strictly rising offsets below storedSize_ give each chunk at least one stored byte and keep
// readChunk's end - start from wrapping.
bool CompressedFile::checkChunkTable() const {
  if (chunkTable_[0] != 4 * chunkCount_) return false;
  for (size_t i = 1; i < chunkTable_.size(); ++i)
    if (chunkTable_[i] <= chunkTable_[i - 1] || chunkTable_[i] >= storedSize_) return false;
  return true;
}

uint32_t CompressedFile::GetAvailableSize() const {
  const int index = package_.findEntry(nameHash_);
  if (index == Package::kNotFound) return 0;
  const uint32_t available = package_.availableSize(static_cast<uint32_t>(index));
  // With everything present the full size is known; a partial single stream answers 0, since it
  // cannot be inflated in part.
  if (available == storedSize_) return uncompressedSize_;
  if (chunkCount_ < 2 || available < 4 * chunkCount_ || chunkTable_.empty()) return 0;
  uint64_t complete = 0;
  for (size_t i = 1; i < chunkTable_.size(); ++i)
    if (chunkTable_[i] < available) ++complete;
  // A chunk is complete once the next one's start lies below the available bytes. With offsets 12,
  // 3000 and 6000 and 5000 bytes available, only chunk 0 counts, which gives 4096 for chunks of
  // that size.
  return static_cast<uint32_t>(std::min<uint64_t>(complete * chunkSize_, UINT32_MAX));
}

bool CompressedFile::inflateInto(uint64_t offset, uint32_t stored, uint8_t* target, uint32_t length, bool raw) {
  if (!raw && length > InflationBound(stored)) return false;
  if (!package_.stream().Seek(static_cast<int64_t>(dataOffset_ + offset), zpStream::kBegin)) return false;
  package_.setAccessor(this);
  if (raw) return package_.stream().Read(target, length) == length;
  Bytes source;
  if (!resizeBytes(source, stored) || package_.stream().Read(source.data(), stored) != stored) return false;
  // Only compressed data passes through here; raw chunks have already been returned as read.
  ScrambleBytes(source.data(), source.size());
  uLongf produced = length;
  // uncompress also succeeds on a stream that ends early, so the produced length is compared too.
  return ::uncompress(target, &produced, source.data(), stored) == Z_OK && produced == length;
}

bool CompressedFile::readWhole(uint8_t* buffer, uint32_t count) {
  if (!wholeCached_) {
    if (position_ == 0 && count == uncompressedSize_) {
      // One read of the whole file inflates straight into the caller's buffer.
      return inflateInto(0, storedSize_, buffer, count, false);
    }
    // The bound is tested here as well as in inflateInto, because the buffer is allocated first
    // and its size comes from the package.
    if (uncompressedSize_ > InflationBound(storedSize_) || !resizeBytes(whole_, uncompressedSize_)) return false;
    if (!inflateInto(0, storedSize_, whole_.data(), uncompressedSize_, false)) {
      whole_ = Bytes();
      return false;
    }
    wholeCached_ = true;
  }
  std::memcpy(buffer, whole_.data() + position_, count);
  return true;
}

bool CompressedFile::readChunk(uint32_t chunk, uint32_t offset, uint32_t length, uint8_t* destination) {
  if (!cached_[chunk]) {
    const uint32_t start = chunkTable_[chunk];
    const uint32_t end = chunk + 1 < chunkTable_.size() ? chunkTable_[chunk + 1] : storedSize_;
    const uint32_t stored = end - start;
    const uint32_t remainder = uncompressedSize_ % chunkSize_;
    // Only the last chunk may be short: 10000 bytes in chunks of 4096 leave 1808 for it, while an
    // exact multiple leaves remainder 0 and a full last chunk.
    const uint32_t plain = chunk + 1 == chunkCount_ && remainder != 0 ? remainder : chunkSize_;
    // A chunk whose stored size equals its plain size is taken as uncompressed.
    const bool raw = stored == plain;
    // A read of the entire chunk goes straight to the caller and is not cached, so repeating it
    // inflates again.
    if (offset == 0 && length == plain) return inflateInto(start, stored, destination, plain, raw);
    if ((!raw && plain > InflationBound(stored)) || !resizeBytes(chunks_[chunk], plain)) return false;
    if (!inflateInto(start, stored, chunks_[chunk].data(), plain, raw)) {
      chunks_[chunk] = Bytes();
      return false;
    }
    cached_[chunk] = true;
  }
  std::memcpy(destination, chunks_[chunk].data() + offset, length);
  return true;
}

uint32_t CompressedFile::Read(void* buffer, uint32_t count) {
  if (!usable_) return 0;
  count = std::min(count, uncompressedSize_ - position_);
  if (count == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (chunkCount_ < 2) {
    if (!readWhole(out, count)) return 0;
  } else {
    const uint64_t first = position_ / chunkSize_;
    const uint64_t last = (uint64_t{position_} + count - 1) / chunkSize_;
    uint64_t at = position_;
    const uint64_t end = uint64_t{position_} + count;
    // For chunks of 4096, a read of 200 bytes at 4000 takes 96 from chunk 0 at offset 4000, then
    // 104 from chunk 1 at offset 0.
    for (uint64_t chunk = first; chunk <= last; ++chunk) {
      const uint64_t chunkStart = chunk * chunkSize_;
      const uint64_t take = std::min(end, chunkStart + chunkSize_) - at;
      if (!readChunk(static_cast<uint32_t>(chunk), static_cast<uint32_t>(at - chunkStart), static_cast<uint32_t>(take),
                     out + (at - position_)))
        return 0;
      at += take;
    }
  }
  // Reached only when all chunks succeeded; a failure returns 0 and leaves the position alone,
  // though earlier chunks may already have been written to the buffer.
  position_ += count;
  return count;
}

}  // namespace zp
