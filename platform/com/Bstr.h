// The length-prefixed UTF-16 strings that COM-style interfaces hand across:
// a 32-bit byte count stands right before the characters, which end in NUL.
// Whoever receives one frees it with SysFreeString.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::com {

using BSTR = char16_t*;

// A copy of `length` characters (embedded NULs kept); null when memory runs out.
inline BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  const auto prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
  if (text && length) std::memcpy(chars, text, bytes);
  chars[length] = u'\0';
  return chars;
}

// A copy of a zero-terminated text; null for null.
inline BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  uint32_t length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

// Characters, from the prefix; 0 for null.
inline uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

// Null does nothing.
inline void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

}  // namespace platform::com
