// The add-on's own text conversions between the UTF-8 of JS and the UTF-16
// of paths. They are lenient on purpose and their exact results show in
// paths: the decoder takes any byte from 0x80 as a lead byte by its high
// bits and checks nothing else; the encoder pairs any surrogate with the
// unit after it. A sequence cut by the end of the input takes only the bytes
// that are there (zero bits for the rest), never reading past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pagrins {

// The wide text, ending at the first unit that decodes to 0.
std::u16string Utf8ToUtf16(const char* bytes, size_t count);
// UTF-8 bytes (after EF BB BF when `withBom`), ending before the first 0.
std::string Utf16ToUtf8(const char16_t* units, size_t count, bool withBom);

// False for a text that holds a NUL or whose last sequence the end cuts
// short (by the decoder's length rule): such a path is refused, never
// converted into another one.
bool IsWholeText(const std::string& text);

inline std::u16string ToWide(const std::string& text) { return Utf8ToUtf16(text.data(), text.size()); }
inline std::string ToUtf8(const std::u16string& text, bool withBom = false) {
  return Utf16ToUtf8(text.data(), text.size(), withBom);
}

}  // namespace pagrins
