/*
 * Turns a byte region into typed values by moving one cursor forward, while a stack of end offsets
 * records the open blocks. begin pushes the outer end and beginBlock a nested one, each clamped to
 * what surrounds it; check measures a field against the top of that stack. The typed reads share
 * one template that aligns and copies without consulting the stack, so begin comes first and a
 * check precedes each read.
 */
#include "addons/scene/common/StreamReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tarvo::engine {
namespace {

uint64_t roundUp(uint64_t offset, uint32_t alignment) {
  if (alignment <= 1) return offset;
  const uint64_t over = offset % alignment;
  return over == 0 ? offset : offset + (alignment - over);
}

}  // namespace

int32_t alignedFieldEnd(uint64_t start, uint32_t size, uint32_t alignment, uint64_t limit) {
  // From start 6, a 4-byte field aligned to 4 begins at 8 and ends at 12, so a limit of 11 gives
  // -1.
  const uint64_t end = roundUp(start, alignment) + size;
  if (end > limit || end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(end);
}

StreamReader::StreamReader(const void* data, uint32_t regionSize)
    : data_(static_cast<const uint8_t*>(data)), regionSize_(regionSize) {}

template <typename T>
T StreamReader::read() {
  align(sizeof(T));
  T value;
  std::memcpy(&value, data_ + cursor_, sizeof value);
  cursor_ += sizeof value;
  return value;
}

void StreamReader::begin() {
  cursor_ = kStreamLengthWordSize;
  uint32_t length = 0;
  // A region too small for the length word holds no content at all.
  if (regionSize_ >= kStreamLengthWordSize) std::memcpy(&length, data_, sizeof length);
  blockEnds_.push_back(
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kStreamLengthWordSize} + length, regionSize_)));
}

void StreamReader::beginBlock() {
  const uint32_t enclosing = blockEnd();
  const uint32_t length = readU32();
  // The cursor is already past the length word here. With the cursor at 12, a stated length of 100
  // and an enclosing end of 40, the block ends at 40.
  blockEnds_.push_back(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{cursor_} + length, enclosing)));
}

bool StreamReader::endBlock() {
  if (blockEnds_.empty()) return false;
  const uint32_t end = blockEnds_.back();
  blockEnds_.pop_back();
  return cursor_ == end;
}

uint32_t StreamReader::blockEnd() const { return blockEnds_.empty() ? regionSize_ : blockEnds_.back(); }

int32_t StreamReader::readI32() { return read<int32_t>(); }
uint32_t StreamReader::readU32() { return read<uint32_t>(); }
float StreamReader::readF32() { return read<float>(); }
uint16_t StreamReader::readU16() { return read<uint16_t>(); }
int8_t StreamReader::readI8() { return read<int8_t>(); }
uint8_t StreamReader::readU8() { return read<uint8_t>(); }
bool StreamReader::readBool() { return read<uint8_t>() != 0; }

void StreamReader::align(uint32_t n) { cursor_ = static_cast<uint32_t>(roundUp(cursor_, n)); }

int32_t StreamReader::check(uint32_t size, uint32_t alignment, int32_t position) const {
  if (position < 0) return -1;
  // A returned end can be passed back as the next position, which tests a run of fields before any
  // is read.
  const uint64_t start = position == 0 ? cursor_ : static_cast<uint64_t>(position);
  return alignedFieldEnd(start, size, alignment, blockEnd());
}

}  // namespace tarvo::engine
