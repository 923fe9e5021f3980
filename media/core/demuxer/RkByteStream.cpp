/*
 * Serves bits from the byte under the cursor, most significant first, and builds the fixed-width
 * and Exp-Golomb readers on single-bit steps. The emulation-aware reader keeps its own bit index
 * but advances the same byte position. Running out of data yields zero bits and sets a flag that
 * nothing here clears, so a parser can read on and check once at the end.
 */
#include "media/core/demuxer/RkByteStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Bit masks looked up from the end: offset 0 is the most significant bit.
constexpr uint8_t kBitMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

}  // namespace

RkByteStream::RkByteStream(const uint8_t* data, int64_t size, bool copy) {
  if (size < 0) size = 0;
  if (!copy) {
    data_ = const_cast<uint8_t*>(data);
    // A null borrowed buffer gets size 0 whatever the caller passed, so the end checks hold for it
    // too.
    size_ = data ? size : 0;
  } else if (size > 0) {
    data_ = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(size)));
    if (data_) {
      ownsBuffer_ = true;
      size_ = size;
      if (data) memcpy(data_, data, static_cast<size_t>(size));
    }
  }
  capacity_ = size_;
}

RkByteStream::RkByteStream(const uint8_t* data, int64_t size) : RkByteStream(data, size, true) {}

RkByteStream::~RkByteStream() {
  if (ownsBuffer_) free(data_);
}

std::shared_ptr<RkByteStream> RkByteStream::createShared(int64_t size) {
  return std::shared_ptr<RkByteStream>(new (std::nothrow) RkByteStream(nullptr, size, true));
}

int64_t RkByteStream::bitsLeft() const {
  const int64_t used = bytePos_ * 8 + bitOffset_;
  return used >= size_ * 8 ? 0 : size_ * 8 - used;
}

int RkByteStream::readBit() {
  if (!data_ || bytePos_ >= size_) {
    overread_ = true;
    return 0;
  }
  // Offset 0 picks kBitMask[7], 0x80; offset 7 picks 0x01.
  const int bit = (data_[bytePos_] & kBitMask[7 - bitOffset_]) ? 1 : 0;
  if (++bitOffset_ == 8) {
    bitOffset_ = 0;
    ++bytePos_;
  }
  return bit;
}

uint32_t RkByteStream::readBits(int n) {
  if (n <= 0 || !data_) return 0;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    if (bytePos_ >= size_) {
      overread_ = true;
      break;
    }
    // For n = 3 the bits 1, 0, 1 are shifted by 2, 1 and 0 and give 5. The mask keeps the shift
    // below 32, since a wider one is undefined for a 32-bit value.
    value |= static_cast<uint32_t>(readBit()) << ((n - 1 - i) & 31);
  }
  return value;
}

bool RkByteStream::skipBits(int64_t n) {
  if (n == 0) return true;
  if (n < 0) return false;
  const int64_t target = bytePos_ * 8 + bitOffset_ + n;
  if (target < 0 || target / 8 > size_) {
    overread_ = true;
    return false;
  }
  bytePos_ = target / 8;
  bitOffset_ = static_cast<int>(target % 8);
  return true;
}

int RkByteStream::countLeadingZeroBits() {
  if (!data_ || bytePos_ >= size_ || (data_[bytePos_] & kBitMask[7 - bitOffset_])) {
    readBit();
    return 1;
  }
  int count = 0;
  while (bytePos_ < size_ && !(data_[bytePos_] & kBitMask[7 - bitOffset_])) {
    readBit();
    ++count;
  }
  if (bytePos_ >= size_) overread_ = true;  // no terminating 1
  return count + 1;
}

// The bits 00101 count as 3 with the 1 left unread; readBits(3) then takes 101, which is 5, and
// the result is 4. A lone 1 was already consumed by the count and stands for 0.
uint32_t RkByteStream::readUE() {
  const int n = countLeadingZeroBits();
  if (n <= 1) return 0;
  return readBits(n) - 1;
}

int32_t RkByteStream::readSE() {
  const uint64_t k = readUE();
  // Odd codes are positive, even ones negative: 3 gives 2 and 4 gives -2. The 64-bit type keeps k
  // + 1 from wrapping at the largest code.
  const uint64_t magnitude = (k + 1) / 2;
  return static_cast<int32_t>((k & 1) ? magnitude : 0 - magnitude);
}

uint32_t RkByteStream::readUInt(int n) {
  if (n <= 0 || !data_ || size_ - bytePos_ < n) {
    if (n > 0) overread_ = true;
    return 0;
  }
  const uint8_t* p = data_ + bytePos_;
  bytePos_ += n;
  if (n > 4) return 0;
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t byte = p[i];
    // The bytes 01 02 give 258 with byte order 1 and 513 otherwise.
    value |= byteOrder_ == 1 ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
  }
  return value;
}

bool RkByteStream::readBytes(uint8_t* destination, int64_t n) {
  if (!destination || !data_ || n < 0) return false;
  if (size_ - bytePos_ < n) {
    overread_ = true;
    return false;
  }
  if (n > 0) memcpy(destination, data_ + bytePos_, static_cast<size_t>(n));
  bytePos_ += n;
  return true;
}

bool RkByteStream::readBitSkippingEmulationPrevention() {
  if (!data_ || bytePos_ >= size_) {
    overread_ = true;
    return false;
  }
  const bool bit = (data_[bytePos_] >> epBitIndex_) & 1;
  if (epBitIndex_ == 0) {
    epBitIndex_ = 7;
    ++bytePos_;
    // Tested on entering a new byte: in 67 00 00 03 01 the position reaches 3 after the second
    // zero, finds the 03 and moves on to 4.
    if (bytePos_ >= 3 && bytePos_ < size_ && data_[bytePos_ - 1] == 0 && data_[bytePos_ - 2] == 0 &&
        data_[bytePos_] == 3) {
      ++bytePos_;
    }
  } else {
    --epBitIndex_;
  }
  return bit;
}

uint32_t RkByteStream::readUEWithEmulationPrevention() {
  int zeros = 0;
  while (!readBitSkippingEmulationPrevention()) {
    // Past the end every bit reads as 0, so without this limit the loop would never finish.
    if (++zeros > 32) return 0;
  }
  uint64_t suffix = 0;
  for (int i = 0; i < zeros; ++i) suffix = (suffix << 1) | (readBitSkippingEmulationPrevention() ? 1 : 0);
  // For 00101, zeros is 2 and suffix 1, giving 4 - 1 + 1 = 4. The 64-bit shift is needed because
  // zeros can be 32.
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + suffix);
}
