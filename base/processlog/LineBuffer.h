// The growable text buffer of one writeProcessLog call: 4,096 bytes inside
// the call frame, on the heap only when a line needs more. It always ends
// with a 0 byte after its length.
#pragma once

#include <cstddef>

class LineBuffer {
 public:
  static constexpr size_t kInlineSize = 4096;

  LineBuffer();
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // False when the buffer could not grow; the contents are then unchanged.
  bool append(const char* text, size_t len);
  bool append(const char* text);
  bool appendRepeated(char c, size_t count);
  // Puts `text` in front of the contents.
  bool prepend(const char* text, size_t len);

  const char* data() const { return data_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  bool onHeap() const { return data_ != inline_; }

 private:
  bool reserve(size_t newLength);

  char inline_[kInlineSize];
  char* data_;
  size_t length_ = 0;
  size_t capacity_ = kInlineSize;  // bytes of storage, the terminator included
};
