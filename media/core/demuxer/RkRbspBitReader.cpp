#include "media/core/demuxer/RkRbspBitReader.h"

namespace {

// Unescaped length: every byte counts except a 03 that follows two 00 bytes
// and is not the last byte. The zero history starts with the second byte, so
// a 03 at index 2 always counts.
int64_t unescapedLength(const uint8_t* start, const uint8_t* end) {
  const int64_t size = end - start;
  int64_t length = size > 0 ? 1 : 0;
  uint32_t history = 0;
  for (int64_t i = 1; i < size; ++i) {
    if (history == 3 && start[i] == 3 && i + 1 < size) {
      history = 0;  // the 03 itself is not zero
      continue;
    }
    ++length;
    history = ((history << 1) | (start[i] == 0 ? 1u : 0u)) & 3;
  }
  return length;
}

// Moves to the next byte, stepping over an escape. False at the end.
bool stepByte(RkRbspBitReader* r) {
  const uint8_t* p = r->current + 1;
  if (p >= r->end) {
    r->current = r->end;
    return false;
  }
  uint32_t& history = r->context.escapeHistory;
  if (history == 3 && *p == 3 && p + 1 < r->end) {
    history = 0;
    ++p;
  }
  history = ((history << 1) | (*p == 0 ? 1u : 0u)) & 3;
  r->current = p;
  return true;
}

int readBit(RkRbspBitReader* r) {
  if (rkRbspEnsureByte(r) != 0) return -1;
  --r->bitsLeft;
  return (*r->current >> r->bitsLeft) & 1;
}

}  // namespace

void rkRbspInit(RkRbspBitReader* reader, const uint8_t* data, int64_t size) {
  *reader = RkRbspBitReader();
  reader->start = data;
  reader->end = data && size > 0 ? data + size : data;
  reader->load = &rkRbspLoad;
  reader->bytesLeft = &rkRbspBytesLeft;
}

int64_t rkRbspLoad(RkRbspBitReader* r, int64_t n) {
  if (!r->start || r->start >= r->end) return 0;
  if (!r->current) {
    if (r->context.unescapedLength == 0) r->context.unescapedLength = unescapedLength(r->start, r->end);
    r->current = r->start;
    r->context.escapeHistory = 0;
    r->context.consumed = 1;
    r->bitsLeft = 8;
    return 1;
  }
  if (r->current >= r->end) return 0;
  int64_t moved = 0;
  while (moved < n && stepByte(r)) ++moved;
  r->context.consumed += moved;
  r->bitsLeft = r->current < r->end ? 8 : 0;
  return moved;
}

int64_t rkRbspBytesLeft(RkRbspBitReader* r) {
  if (!r->start || r->start >= r->end) return 0;
  if (r->context.unescapedLength == 0) r->context.unescapedLength = unescapedLength(r->start, r->end);
  const int64_t left = r->context.unescapedLength - r->context.consumed;
  return left > 0 ? left : 0;
}

int64_t rkRbspPosition(const RkRbspBitReader* r) { return r->context.consumed; }

int64_t rkRbspBitsLeft(RkRbspBitReader* r) { return r->bitsLeft + 8 * r->bytesLeft(r); }

int rkRbspEnsureByte(RkRbspBitReader* r) {
  if (r->bitsLeft > 0) return 0;
  if (r->current && r->bytesLeft(r) == 0) return -1;
  if (r->load(r, 1) == 0) return -1;
  return r->bitsLeft > 0 ? 0 : 1;
}

void rkRbspSkipBits(RkRbspBitReader* r, int64_t n) {
  if (n <= 0) return;
  // Within the current byte.
  const int64_t inByte = n < r->bitsLeft ? n : r->bitsLeft;
  r->bitsLeft -= static_cast<int>(inByte);
  n -= inByte;
  if (n == 0) return;
  // Whole bytes, then the rest of the next one.
  const int64_t bytes = n / 8;
  if (bytes > 0) {
    if (!r->current) {
      if (r->load(r, 1) == 0) return;
      if (bytes > 1 && r->load(r, bytes - 1) < bytes - 1) {
        r->bitsLeft = 0;
        return;
      }
    } else if (r->load(r, bytes) < bytes) {
      r->bitsLeft = 0;
      return;
    }
    r->bitsLeft = 0;  // the last whole byte is skipped too
  }
  const int rest = static_cast<int>(n % 8);
  if (rest > 0 && rkRbspEnsureByte(r) == 0) r->bitsLeft -= rest;
}

uint32_t rkRbspReadBits(RkRbspBitReader* r, int n) {
  if (n <= 0) return 0;
  const int wanted = n > 32 ? 32 : n;
  uint32_t value = 0;
  for (int i = 0; i < wanted; ++i) {
    const int bit = readBit(r);
    if (bit < 0) return value;
    value = (value << 1) | static_cast<uint32_t>(bit);
  }
  if (n > 32) rkRbspSkipBits(r, n - 32);
  return value;
}

uint32_t rkRbspReadUE(RkRbspBitReader* r) {
  int zeros = 0;
  while (zeros < 31) {
    const int bit = readBit(r);
    if (bit != 0) break;  // a 1, or the end of data
    ++zeros;
  }
  return rkRbspReadBits(r, zeros) + ((uint32_t{1} << zeros) - 1);
}
