// A bit reader over a NAL unit that hides its emulation-prevention bytes
// (the 03 of 00 00 03) while it loads bytes, for the parsers that walk
// parameter sets to their end (reorder depth). Two callbacks drive it: one
// loads bytes, one tells how many unescaped bytes are left.
#pragma once

#include <cstdint>

struct RkRbspContext {
  uint32_t escapeHistory = 0;   // zero-byte history of the last two bytes
  int64_t consumed = 0;         // unescaped bytes loaded so far
  int64_t unescapedLength = 0;  // 0 until computed
};

struct RkRbspBitReader {
  const uint8_t* start = nullptr;
  const uint8_t* current = nullptr;  // null before the first load
  const uint8_t* end = nullptr;
  int bitsLeft = 0;  // bits left in the current byte, 0..8
  // Moves n bytes on (the first call loads the first byte); the bytes moved.
  int64_t (*load)(RkRbspBitReader* reader, int64_t n) = nullptr;
  // Unescaped bytes not yet loaded.
  int64_t (*bytesLeft)(RkRbspBitReader* reader) = nullptr;
  RkRbspContext context;
};

// Sets the reader over [data, data + size) with the default callbacks.
void rkRbspInit(RkRbspBitReader* reader, const uint8_t* data, int64_t size);
int64_t rkRbspLoad(RkRbspBitReader* reader, int64_t n);
int64_t rkRbspBytesLeft(RkRbspBitReader* reader);
// Unescaped bytes loaded so far.
int64_t rkRbspPosition(const RkRbspBitReader* reader);
// Bits that can still be read: those of the current byte and of every
// unescaped byte not yet loaded.
int64_t rkRbspBitsLeft(RkRbspBitReader* reader);
// 0 bits available (loading a byte when needed); -1 no more data; 1 a load
// gave no bits.
int rkRbspEnsureByte(RkRbspBitReader* reader);
void rkRbspSkipBits(RkRbspBitReader* reader, int64_t n);
// min(n, 32) bits, the first read one most significant; the rest of a longer
// request is skipped. At the end of data the bits read so far.
uint32_t rkRbspReadBits(RkRbspBitReader* reader, int n);
uint32_t rkRbspReadUE(RkRbspBitReader* reader);
