// Hexadecimal digits: the one parser every reader of hex text uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The value of one hexadecimal digit (either case), -1 for any other character.
constexpr int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hex digits (either case) to bytes; nullopt for an odd length or any
// other character.
std::optional<std::string> decodeHex(std::string_view hex);

// Bytes to two lower-case hex digits each, high nibble first.
std::string encodeHexLower(std::string_view bytes);
// The same for `size` raw bytes (a digest, a key, an object's bytes).
std::string encodeHexLower(const uint8_t* bytes, size_t size);

}  // namespace support
