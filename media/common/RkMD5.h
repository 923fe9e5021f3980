// MD5 digests (RFC 1321) and upper-case hexadecimal text. The class holds no
// state: every operation works on the caller's context and buffers, so one
// instance serves any number of computations.
#pragma once

#include <cstdint>

#include "media/common/RkCommonExport.h"

struct MD5_CTX_EX {
  uint32_t state[4];   // A, B, C, D
  uint32_t count[2];   // bits hashed so far, low word first
  uint8_t buffer[64];  // pending partial block
};

class RK_COMMON_EXPORT RkMD5 {
 public:
  RkMD5() = default;
  ~RkMD5() = default;
  RkMD5(const RkMD5&) = default;
  RkMD5& operator=(const RkMD5&) { return *this; }

  void MD5Init(MD5_CTX_EX* context);
  void MD5Update(MD5_CTX_EX* context, const uint8_t* input, unsigned int length);
  // Writes the 16 digest bytes and zeroes the whole context: initialise it
  // again before reuse.
  void MD5Final(uint8_t digest[16], MD5_CTX_EX* context);

  // One-shot digest of `length` bytes into 16 raw bytes (not text).
  void EncryptMD5(const char* source, char* digest, unsigned int length);

  // Two upper-case hex characters per byte, high nibble first; no terminator.
  // Returns 2 x length.
  int AsciiToHex(const char* bytes, int length, char* out);
  // Pairs of upper-case hex characters to bytes; an odd length reads as if a
  // '0' followed. Returns (length + 1) / 2, or -1 at the first character that
  // is not upper-case hex (bytes converted before it stay written).
  int HexToAscii(const char* hex, int length, char* out);

  // 0x80 followed by 63 zero bytes: the padding of MD5Final.
  static const uint8_t PADDING[64];

 private:
  static void MD5Transform(uint32_t state[4], const uint8_t block[64]);
};
