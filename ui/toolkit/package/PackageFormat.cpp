/*
 * Computes the 64-bit name hash by which files are found, wrapping on overflow, and applies the
 * XOR that masks compressed bytes.
 */
#include "ui/toolkit/package/PackageFormat.h"

namespace zp {

uint64_t HashFileName(std::u16string_view name) {
  uint64_t h = 0;
  for (char16_t u : name) {
    if (u == u'\\') u = u'/';
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    h = h * 131 + u;
  }
  return h;
}

void ScrambleBytes(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] ^= kScrambleKey;
}

}  // namespace zp
