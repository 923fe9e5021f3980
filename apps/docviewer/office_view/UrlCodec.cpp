/*
 * Turns percent-encoded text into bytes and back, one byte at a time, with no regard to UTF-8
 * sequences. The two directions are not exact inverses: a tab is encoded as "+", which decodes to
 * a space, and "%00" ends the decoded text.
 */
#include "apps/docviewer/office_view/UrlCodec.h"

#include <cstdint>

namespace docviewer {

namespace {

// A character below "A" (as a signed byte, so 0x80 and above too) counts
// from "0"; any other from "A" or "a" as 10.
int nibble(char c) {
  const auto s = static_cast<signed char>(c);
  // Clearing bit 0x20 folds lower case onto upper: "a" (0x61) becomes 65, and 65 - 55 = 10.
  // Nothing is rejected, so "G" gives 16.
  return s < 'A' ? s - '0' : (s & ~0x20) - 55;
}

bool isWhiteSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isAlphaNumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && text[i + 1] != '\0' && text[i + 2] != '\0') {
      // The cast keeps the low eight bits: "%GG" makes 16 * 16 + 16 = 272, stored as 16.
      const auto byte = static_cast<char>(static_cast<uint8_t>(nibble(text[i + 1]) * 16 + nibble(text[i + 2])));
      if (byte == '\0') break;
      out.push_back(byte);
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isAlphaNumeric(byte)) {
      out.push_back(c);
    } else if (isWhiteSpace(byte)) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

}  // namespace docviewer
