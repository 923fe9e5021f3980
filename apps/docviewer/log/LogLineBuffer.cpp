/*
 * Holds one log line's text and grows it on demand. The three writers go through ensure before
 * touching memory and keep the text zero-terminated. A refused growth returns before any byte or
 * length changes.
 */
#include "apps/docviewer/log/LogLineBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace docviewer {

LogLineBuffer::~LogLineBuffer() {
  if (onHeap()) std::free(data_);
}

bool LogLineBuffer::ensure(size_t extra) {
  // Keeping the total within a quarter of size_t's range means neither the sum nor the doubling
  // below can wrap.
  if (extra > static_cast<size_t>(-1) / 4 - length_) return false;
  const size_t needed = length_ + extra;
  if (needed <= capacity_) return true;
  size_t capacity = kInlineCapacity;
  while (capacity < needed) capacity *= 2;
  char* block = static_cast<char*>(std::malloc(capacity + 1));
  if (!block) return false;
  std::memcpy(block, data_, length_ + 1);
  // Only now, after the copy, may the old block go; onHeap must be asked while data_ still points
  // to it.
  if (onHeap()) std::free(data_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

bool LogLineBuffer::append(const char* text, size_t len) {
  if (len == 0) return true;
  if (!ensure(len)) return false;
  std::memcpy(data_ + length_, text, len);
  length_ += len;
  data_[length_] = '\0';
  return true;
}

bool LogLineBuffer::appendRepeated(char c, size_t count) {
  if (count == 0) return true;
  if (!ensure(count)) return false;
  std::memset(data_ + length_, c, count);
  length_ += count;
  data_[length_] = '\0';
  return true;
}

bool LogLineBuffer::prepend(const char* text, size_t len) {
  if (len == 0) return true;
  if (!ensure(len)) return false;
  std::memmove(data_ + len, data_, length_ + 1);
  std::memcpy(data_, text, len);
  length_ += len;
  return true;
}

}  // namespace docviewer
