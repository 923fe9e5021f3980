// Little-endian integers in byte buffers, written and read byte by byte so
// that neither the host's byte order nor alignment matters.
#pragma once

#include <cstdint>

namespace support {

constexpr void storeLe16(unsigned char* p, uint16_t v) noexcept {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr void storeLe32(unsigned char* p, uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr void storeLe64(unsigned char* p, uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr uint16_t loadLe16(const unsigned char* p) noexcept {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t loadLe32(const unsigned char* p) noexcept {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint64_t loadLe64(const unsigned char* p) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace support
