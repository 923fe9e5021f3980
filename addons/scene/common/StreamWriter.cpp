/*
 * Appends fields to a stream whose length is recorded only in the region's first word: a write
 * copies its bytes at size() and then raises that word. The object keeps no cursor, so a writer
 * made over existing content carries on from its end, and a fresh stream needs reset first. check
 * compares a field's end with the capacity without changing anything.
 */
#include "addons/scene/common/StreamWriter.h"

#include <cstring>

#include "addons/scene/common/StreamReader.h"

namespace tarvo::engine {
StreamWriter::StreamWriter(void* data, uint32_t capacity) : data_(static_cast<uint8_t*>(data)), capacity_(capacity) {}

uint32_t StreamWriter::contentLength() const {
  uint32_t length = 0;
  if (capacity_ >= kStreamLengthWordSize) std::memcpy(&length, data_, sizeof length);
  return length;
}

void StreamWriter::setContentLength(uint32_t length) {
  if (capacity_ >= kStreamLengthWordSize) std::memcpy(data_, &length, sizeof length);
}

void StreamWriter::reset() { setContentLength(0); }

void StreamWriter::align(uint32_t n) {
  if (n <= 1) return;
  const uint32_t end = size();
  const uint32_t over = end % n;
  if (over == 0) return;
  const uint32_t pad = n - over;
  // Content length 5 puts the end at 9; for alignment 4, over is 1 and pad is 3, so the next field
  // starts at 12.
  std::memset(data_ + end, 0, pad);
  setContentLength(contentLength() + pad);
}

void StreamWriter::write(const void* bytes, uint32_t size) {
  // The copy comes before the length update because size() is derived from the length word and
  // would otherwise already point past this field.
  std::memcpy(data_ + this->size(), bytes, size);
  setContentLength(contentLength() + size);
}

void StreamWriter::writeU8(uint8_t value) { write(&value, sizeof value); }
void StreamWriter::writeI8(int8_t value) { write(&value, sizeof value); }
void StreamWriter::writeBool(bool value) { writeU8(value ? 1 : 0); }

void StreamWriter::writeU16(uint16_t value) {
  align(sizeof value);
  write(&value, sizeof value);
}

void StreamWriter::writeU32(uint32_t value) {
  align(sizeof value);
  write(&value, sizeof value);
}

void StreamWriter::writeI32(int32_t value) {
  align(sizeof value);
  write(&value, sizeof value);
}

void StreamWriter::writeF32(float value) {
  align(sizeof value);
  write(&value, sizeof value);
}

void StreamWriter::writeBytes(const void* source, uint32_t n) { write(source, n); }

uint8_t* StreamWriter::reserveU32() {
  writeU32(0);
  // Stepping back from the new end finds the word even when writeU32 padded before it.
  return data_ + size() - sizeof(uint32_t);
}

void StreamWriter::advance(uint32_t n) { setContentLength(contentLength() + n); }

uint32_t StreamWriter::size() const { return contentLength() + kStreamLengthWordSize; }

int32_t StreamWriter::check(uint32_t size, uint32_t alignment, int32_t position) const {
  if (position < 0 || capacity_ == 0) return -1;
  const uint64_t start = position == 0 ? uint64_t{this->size()} : static_cast<uint64_t>(position);
  return alignedFieldEnd(start, size, alignment, capacity_);
}

}  // namespace tarvo::engine
