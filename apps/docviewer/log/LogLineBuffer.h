// The text of one viewer log line while it is being made: 10,240 bytes inside
// the caller's frame, moved to one heap block only when a line outgrows them.
// Capacity counts the bytes of text; one more byte always holds the
// terminating zero.
#pragma once

#include <cstddef>

namespace docviewer {

class LogLineBuffer {
 public:
  static constexpr size_t kInlineCapacity = 10240;

  LogLineBuffer() { inline_[0] = '\0'; }
  ~LogLineBuffer();
  LogLineBuffer(const LogLineBuffer&) = delete;
  LogLineBuffer& operator=(const LogLineBuffer&) = delete;

  // False when the buffer could not grow: the text is then left as it was,
  // never written past its capacity.
  bool append(const char* text, size_t len);
  bool appendRepeated(char c, size_t count);
  bool prepend(const char* text, size_t len);

  const char* data() const { return data_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  bool onHeap() const { return data_ != inline_; }

 private:
  // Room for `extra` more bytes: 10,240 doubled until it suffices.
  bool ensure(size_t extra);

  char inline_[kInlineCapacity + 1];
  char* data_ = inline_;
  size_t length_ = 0;
  size_t capacity_ = kInlineCapacity;
};

}  // namespace docviewer
