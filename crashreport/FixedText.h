// Text built in a caller-supplied buffer without allocating, for the crash
// path, which runs inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace HnBugReport::detail {

class FixedText {
 public:
  FixedText(char* buffer, size_t capacity);

  FixedText& add(const char* text);
  FixedText& add(const char* text, size_t length);
  FixedText& addChar(char c);
  // Upper-case hexadecimal, zero-padded to `digits`.
  FixedText& addHex(uint64_t value, int digits);
  FixedText& addDecimal(uint64_t value);

  const char* c_str() const { return buffer_; }
  size_t size() const { return length_; }
  // True when something did not fit (the text is then cut, still terminated).
  bool truncated() const { return truncated_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
  bool truncated_ = false;
};

// write(2) to standard error, retried on short writes and EINTR.
void writeToStderr(const char* text, size_t length);

}  // namespace HnBugReport::detail
