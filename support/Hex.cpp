/*
 * Converts between bytes and hex text. Decoding is all or nothing: one bad digit drops the bytes
 * already decoded, and empty text gives an empty string rather than nullopt.
 */
#include "support/Hex.h"

namespace support {

std::optional<std::string> decodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "4f", high is 4 and low is 15, so 0x40 | 0x0F gives 0x4F.
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

std::string encodeHexLower(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string encodeHexLower(std::string_view bytes) {
  return encodeHexLower(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace support
