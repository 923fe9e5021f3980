// Conversions between the narrow (UTF-8) and wide (UTF-16, char16_t) text forms.
// Wide text crosses processes and files as UTF-16 code units; this is the one
// place that converts between the two forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// Strict conversions: nullopt when the input is not well-formed
// (invalid UTF-8 sequence, overlong form, surrogate code point, unpaired surrogate).
std::optional<std::u16string> utf8ToUtf16Strict(std::string_view utf8);
std::optional<std::string> utf16ToUtf8Strict(std::u16string_view utf16);

// Lenient conversions: every malformed unit or sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// Length of a NUL-terminated UTF-16 string (0 for null).
size_t u16len(const char16_t* s);

}  // namespace support
