/*
 * Keeps a position and a length over borrowed memory and cuts every copy to the room left. The
 * asserts report a caller's mistake, while the min calls and early returns keep the invariant if
 * execution goes on after one.
 */
#include "base/log/PtrBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/log/Assert.h"

void PtrBuffer::Attach(void* ptr, size_t len, size_t maxLen) {
  HALDEN_ASSERT_TEXT(len <= maxLen, "length_ <= max_length_");
  parray_ = static_cast<uint8_t*>(ptr);
  pos_ = 0;
  max_length_ = static_cast<uint32_t>(maxLen);
  length_ = static_cast<uint32_t>(std::min(len, maxLen));
}

void PtrBuffer::Attach(void* ptr, size_t len) { Attach(ptr, len, len); }

void PtrBuffer::Reset() {
  parray_ = nullptr;
  pos_ = length_ = max_length_ = 0;
}

void PtrBuffer::Length(size_t pos, size_t len) {
  HALDEN_ASSERT_TEXT(pos <= len, "(size_t)_nPos <= _nLenght");
  HALDEN_ASSERT_TEXT(len <= MaxLength(), "_nLenght <= MaxLength()");
  // The length is set first because the position is then cut to the new length, not the old one.
  length_ = static_cast<uint32_t>(std::min<size_t>(len, max_length_));
  pos_ = static_cast<uint32_t>(std::min<size_t>(pos, length_));
}

void PtrBuffer::Write(const void* data, size_t len) {
  HALDEN_ASSERT_TEXT(data != nullptr, "NULL != _pBuffer");
  HALDEN_ASSERT_TEXT(pos_ <= length_, "(unsigned int)_nPos <= Length()");
  if (!data || !parray_ || pos_ > length_) return;
  // With maximum 10, position 8 and len 5, 2 bytes are copied, the length becomes 10 and the
  // position stops at 10, not 13.
  const size_t copy = std::min<size_t>(len, max_length_ - pos_);
  std::memcpy(parray_ + pos_, data, copy);
  length_ = std::max<uint32_t>(length_, static_cast<uint32_t>(pos_ + copy));
  pos_ = static_cast<uint32_t>(std::min<size_t>(pos_ + len, length_));
}

void PtrBuffer::Write(const void* data, size_t len, size_t at) {
  HALDEN_ASSERT_TEXT(data != nullptr, "NULL != _pBuffer");
  HALDEN_ASSERT_TEXT(at <= length_, "(unsigned int)_nPos <= Length()");
  if (!data || !parray_ || at > length_) return;
  const size_t copy = std::min<size_t>(len, max_length_ - at);
  std::memcpy(parray_ + at, data, copy);
  length_ = std::max<uint32_t>(length_, static_cast<uint32_t>(at + copy));
}
