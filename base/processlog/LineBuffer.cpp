/*
 * Keeps a terminated text that starts in the object's own array and moves to the heap when it
 * outgrows it. The editing methods call reserve() before they touch the contents, so a failed
 * allocation leaves the text as it was.
 */
#include "base/processlog/LineBuffer.h"

#include <cstdlib>
#include <cstring>

LineBuffer::LineBuffer() : data_(inline_) { inline_[0] = '\0'; }

LineBuffer::~LineBuffer() {
  if (onHeap()) std::free(data_);
}

bool LineBuffer::reserve(size_t newLength) {
  if (newLength + 1 <= capacity_) return true;
  // The smallest of 4,096, 8,192, 16,384 ... that holds the text, plus one
  // byte for the terminator.
  size_t size = kInlineSize;
  // The size counts text without the terminator: a length of 4,096 gets 4,097 bytes, and 5,000
  // doubles once to get 8,193.
  while (size < newLength) {
    if (size > (static_cast<size_t>(-1) >> 2)) return false;
    size *= 2;
  }
  const size_t bytes = size + 1;
  char* grown = static_cast<char*>(std::malloc(bytes));
  if (!grown) return false;
  std::memcpy(grown, data_, length_ + 1);
  if (onHeap()) std::free(data_);
  data_ = grown;
  capacity_ = bytes;
  return true;
}

bool LineBuffer::append(const char* text, size_t len) {
  if (len == 0) return true;
  if (!text || length_ + len < length_ || !reserve(length_ + len)) return false;
  std::memmove(data_ + length_, text, len);
  length_ += len;
  data_[length_] = '\0';
  return true;
}

bool LineBuffer::append(const char* text) { return text ? append(text, std::strlen(text)) : false; }

bool LineBuffer::appendRepeated(char c, size_t count) {
  if (count == 0) return true;
  if (length_ + count < length_ || !reserve(length_ + count)) return false;
  std::memset(data_ + length_, c, count);
  length_ += count;
  data_[length_] = '\0';
  return true;
}

bool LineBuffer::prepend(const char* text, size_t len) {
  if (len == 0) return true;
  if (!text || length_ + len < length_ || !reserve(length_ + len)) return false;
  // Source and target overlap, which memcpy does not allow. The extra byte moves the terminator
  // along with the text.
  std::memmove(data_ + len, data_, length_ + 1);
  std::memcpy(data_, text, len);
  length_ += len;
  return true;
}
