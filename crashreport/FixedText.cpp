/*
 * Builds text in a caller's buffer character by character; the other add methods all end in
 * addChar, which alone enforces the capacity and termination. Finished text can go out through
 * writeToStderr.
 */
#include "crashreport/FixedText.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace HnBugReport::detail {

FixedText::FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  if (capacity_ > 0) buffer_[0] = '\0';
}

FixedText& FixedText::add(const char* text) { return add(text, text ? strlen(text) : 0); }

FixedText& FixedText::add(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) addChar(text[i]);
  return *this;
}

FixedText& FixedText::addChar(char c) {
  // One byte stays reserved for the terminator: a capacity of 8 holds 7 characters.
  if (length_ + 1 >= capacity_) {
    truncated_ = true;
    return *this;
  }
  buffer_[length_++] = c;
  buffer_[length_] = '\0';
  return *this;
}

// Digits come out lowest first and are emitted in reverse. The width is a minimum: 0x1AB gives
// 0001AB for 6 and 1AB for 2.
FixedText& FixedText::addHex(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[16];
  if (digits > 16) digits = 16;
  int n = 0;
  do {
    tmp[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 16);
  while (n < digits) tmp[n++] = '0';
  while (n > 0) addChar(tmp[--n]);
  return *this;
}

FixedText& FixedText::addDecimal(uint64_t value) {
  // The largest 64-bit value has 20 decimal digits.
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) addChar(tmp[--n]);
  return *this;
}

void writeToStderr(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace HnBugReport::detail
