/*
 * Keeps bytes in one reallocated block, with a position and a length that must satisfy position <=
 * length <= capacity. Writes call FitSize before touching memory. A failed growth drops the whole
 * buffer, so callers test the pointer afterwards.
 */
#include "base/log/AutoBuffer.h"

#include <cstdlib>
#include <cstring>

#include "base/log/Assert.h"

// FitSize divides by the unit, so 0 becomes 1.
AutoBuffer::AutoBuffer(size_t mallocUnitSize) : mallocUnitSize_(mallocUnitSize ? mallocUnitSize : 1) {}

AutoBuffer::~AutoBuffer() {
  std::free(parray_);
  parray_ = nullptr;
  pos_ = length_ = capacity_ = 0;
}

void AutoBuffer::FitSize(size_t needed) {
  if (capacity_ >= needed) return;
  // Passing 50 MiB is only logged; the growth still goes ahead.
  if (needed > 50u * 1024 * 1024) {
    HALDEN_ASSERT2(needed <= 50u * 1024 * 1024, "%u", static_cast<unsigned>(needed));
  }
  // Rounds up to whole units: 130 bytes with a unit of 128 give 256.
  const size_t newSize = (needed + mallocUnitSize_ - 1) / mallocUnitSize_ * mallocUnitSize_;
  void* grown = std::realloc(parray_, newSize);
  if (!grown) {
    HALDEN_ASSERT2(grown != nullptr, "_len=%lld, m_nMallocUnitSize=%lld, nMallocSize=%lld, m_nCapacity=%lld",
                   static_cast<long long>(needed), static_cast<long long>(mallocUnitSize_),
                   static_cast<long long>(newSize), static_cast<long long>(capacity_));
    // A failed realloc leaves the old block allocated, so it is freed here and its contents are
    // lost.
    std::free(parray_);
    parray_ = nullptr;
    capacity_ = 0;
    pos_ = length_ = 0;
    return;
  }
  parray_ = static_cast<uint8_t*>(grown);
  std::memset(parray_ + capacity_, 0, newSize - capacity_);
  capacity_ = newSize;
}

void AutoBuffer::AllocWrite(size_t count, bool changeLength) {
  FitSize(pos_ + count);
  if (changeLength && parray_ && pos_ + count > length_) length_ = pos_ + count;
}

void AutoBuffer::Write(const void* data, size_t len) {
  Write(pos_, data, len);
  if (parray_) Seek(pos_ + len);
}

void AutoBuffer::Write(size_t pos, const void* data, size_t len) {
  HALDEN_ASSERT_TEXT(data != nullptr || len == 0, "NULL != _pbuffer || 0 == _len");
  HALDEN_ASSERT_TEXT(pos <= length_, "(size_t)_pos <= Length()");
  // The assertions above only log, so this test is what stops the bad write.
  if ((!data && len) || pos > length_) return;
  if (len == 0) return;
  FitSize(pos + len);
  if (!parray_) return;
  std::memcpy(parray_ + pos, data, len);
  if (pos + len > length_) length_ = pos + len;
}
