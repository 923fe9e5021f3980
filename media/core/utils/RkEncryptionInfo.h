// The per-packet encryption record and its byte form, stored as packet side
// data. The byte form is the layout of FFmpeg's packet encryption-info side
// data, all integers unsigned 32-bit big-endian:
//   scheme, cryptByteBlock, skipByteBlock, keyIdSize k, ivSize v,
//   subsampleCount n, k key id bytes, v IV bytes, n x {clearBytes, protectedBytes}
// for a total of 24 + k + v + 8n bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct RkSubsampleEncryptionInfo {
  uint32_t clearBytes;
  uint32_t protectedBytes;
};

// A C record from malloc; release it with freeRkEncryptionInfo.
struct RkEncryptionInfo {
  uint32_t scheme;          // protection scheme FourCC, e.g. 'cenc' 0x63656E63
  uint32_t cryptByteBlock;  // encrypted blocks of a pattern
  uint32_t skipByteBlock;   // clear blocks of a pattern
  uint8_t* keyId;           // owned
  uint32_t keyIdSize;
  uint8_t* iv;              // owned
  uint32_t ivSize;
  RkSubsampleEncryptionInfo* subsamples;  // owned; null when subsampleCount is 0
  uint32_t subsampleCount;
};

// A zeroed record with zero-filled key id and IV buffers of the given sizes
// (both must be above 0) and a zeroed subsample array of the given count.
// Null when an allocation fails; nothing is left allocated then.
RkEncryptionInfo* createRkEncryptionInfo(uint32_t subsampleCount, uint32_t keyIdSize, uint32_t ivSize);

// Frees the record and its buffers; null does nothing.
void freeRkEncryptionInfo(RkEncryptionInfo* info);

// The byte form of the record in a new malloc'ed buffer (release with free or
// hand it to the packet's side data), its size through `size`. Null for a null
// record, a total above 0xFFFFFFFF (or the allocator's limit), or no memory.
uint8_t* createSideDataFromRkEncryptionInfo(const RkEncryptionInfo* info, size_t* size);
