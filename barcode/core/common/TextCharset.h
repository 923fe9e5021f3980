// Guessing the character set of a decoded byte string.
#pragma once

#include <cstddef>
#include <string>

namespace bcode {
namespace common {

// Guesses the character set of `length` bytes of decoded text. Returns one of
// "UTF-8", "SHIFT-JIS", "GB2312", "BIG5", "GBK", "ISO8859-1", "ASCII" or "ANY".
// The guess only looks at byte patterns; it converts nothing.
std::string detectTextCharset(const char* bytes, size_t length);

}  // namespace common
}  // namespace bcode
