/*
 * Converts between UTF-8 and UTF-16 by way of single code points: a decoder takes one from the
 * input and moves the index on, and an appender writes it in the other encoding. The strict and
 * the lenient functions share these loops and differ only on malformed input, where the first give
 * up and the second put U+FFFD and carry on. A decoder consumes at least one unit even when it
 * fails, which is what ends the loops.
 */
#include "support/TextConv.h"

namespace support {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at s[i]; advances i. Returns false on a
// malformed sequence (i then points past the first offending byte).
bool decodeUtf8(std::string_view s, size_t& i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) {
    out = b0;
    return true;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1; cp = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2; cp = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3; cp = b0 & 0x07; min = 0x10000;
  } else {
    return false;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i]);
    // The byte that breaks the sequence is not consumed, so it is decoded afresh: C3 41 leniently
    // gives U+FFFD and then "A".
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  // Refuses overlong forms, such as C0 80, which yields 0 where two bytes must encode at least
  // 0x80, and surrogates, such as ED A0 80 for 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  return true;
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600: its top bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point from UTF-16 at s[i]; advances i. False on an unpaired surrogate.
bool decodeUtf16(std::u16string_view s, size_t& i, char32_t& out) {
  const char16_t u = s[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    out = u;
    return true;
  }
  // Only the first unit is consumed on failure, so the unit after a lone high surrogate is still
  // decoded on its own.
  if (u >= 0xDC00 || i >= s.size() || s[i] < 0xDC00 || s[i] > 0xDFFF) return false;
  out = 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (s[i++] - 0xDC00));
  return true;
}

template <bool Strict>
std::optional<std::u16string> toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    if (!decodeUtf8(utf8, i, cp)) {
      if constexpr (Strict) return std::nullopt;
      cp = kReplacement;
    }
    appendUtf16(out, cp);
  }
  return out;
}

template <bool Strict>
std::optional<std::string> toUtf8(std::u16string_view utf16) {
  std::string out;
  // Only a starting size: one unit can become three bytes.
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp;
    if (!decodeUtf16(utf16, i, cp)) {
      if constexpr (Strict) return std::nullopt;
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace

std::optional<std::u16string> utf8ToUtf16Strict(std::string_view utf8) { return toUtf16<true>(utf8); }
std::optional<std::string> utf16ToUtf8Strict(std::u16string_view utf16) { return toUtf8<true>(utf16); }
// The lenient form has no path to nullopt, so there is a value to dereference.
std::u16string utf8ToUtf16(std::string_view utf8) { return *toUtf16<false>(utf8); }
std::string utf16ToUtf8(std::u16string_view utf16) { return *toUtf8<false>(utf16); }

size_t u16len(const char16_t* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace support
