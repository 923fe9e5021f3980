/*
 * Converts between UTF-8 and UTF-16 one sequence at a time, and tests whether a text would survive
 * decoding uncut. The decoder and IsWholeText read a sequence's length from the lead byte by the
 * same rule, so a change to one must be made in the other. Both converters stop at a decoded zero.
 */
#include "addons/docviewer/utils/TextUtils.h"

namespace pagrins {

std::u16string Utf8ToUtf16(const char* bytes, size_t count) {
  std::u16string out;
  // Only a cut last sequence can give more units than bytes: a final F4 decodes to 0x100000, a
  // pair from one byte. One spare unit covers that.
  out.reserve(count + 1);
  auto at = [&](size_t i) -> uint32_t { return i < count ? static_cast<uint8_t>(bytes[i]) & 0x3Fu : 0u; };
  size_t i = 0;
  while (i < count) {
    const uint32_t b = static_cast<uint8_t>(bytes[i]);
    uint32_t value;
    size_t used;
    if (b < 0x80) {
      value = b;
      used = 1;
    } else if (!(b & 0x20)) {
      value = ((b & 0x1F) << 6) | at(i + 1);
      used = 2;
    } else if (!(b & 0x10)) {
      value = ((b & 0x0F) << 12) | (at(i + 1) << 6) | at(i + 2);
      used = 3;
    } else if (!(b & 0x08)) {
      value = ((b & 0x07) << 18) | (at(i + 1) << 12) | (at(i + 2) << 6) | at(i + 3);
      used = 4;
    } else if (!(b & 0x04)) {
      value = ((b & 0x03) << 24) | (at(i + 1) << 18) | (at(i + 2) << 12) | (at(i + 3) << 6) | at(i + 4);
      used = 5;
    } else {
      value =
          ((b & 0x01) << 30) | (at(i + 1) << 24) | (at(i + 2) << 18) | (at(i + 3) << 12) | (at(i + 4) << 6) | at(i + 5);
      used = 6;
    }
    i += used;
    if (value < 0x10000) {
      if (value == 0) break;
      out.push_back(static_cast<char16_t>(value));
    } else {
      const uint32_t v = value - 0x10000;
      // The mask keeps ten bits, so values above 0x10FFFF wrap: 0x200000 gives v = 0x1F0000, then
      // 0x7C0, then 0x3C0, hence DBC0.
      out.push_back(static_cast<char16_t>(0xD800 | ((v >> 10) & 0x3FF)));
      out.push_back(static_cast<char16_t>(0xDC00 | (v & 0x3FF)));
    }
  }
  return out;
}

bool IsWholeText(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == 0) return false;
    const size_t used = b < 0x80 ? 1 : !(b & 0x20) ? 2 : !(b & 0x10) ? 3 : !(b & 0x08) ? 4 : !(b & 0x04) ? 5 : 6;
    // Compares with the bytes left instead of adding to i, so the index never passes the end.
    if (used > text.size() - i) return false;
    i += used;
  }
  return true;
}

std::string Utf16ToUtf8(const char16_t* units, size_t count, bool withBom) {
  std::string out;
  out.reserve(count * 6 + 4);
  if (withBom) out += "\xEF\xBB\xBF";
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = units[i];
    if (value >= 0xD800 && value <= 0xDFFF && i + 1 < count) {
      // The largest pair gives 0x10FFFF, so four bytes are enough below.
      value = (((value & 0x3FF) << 10) | (units[i + 1] & 0x3FFu)) + 0x10000;
      ++i;
    }
    // Tested after pairing; a pair is at least 0x10000 and can't end the text.
    if (value == 0) break;
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (value >> 18)));
      out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return out;
}

}  // namespace pagrins
