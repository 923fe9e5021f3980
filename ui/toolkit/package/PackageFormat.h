// The package file format of the skin package library: a 128-byte header,
// the files' stored bytes, an entry table and a name table (both normally
// zlib streams). Numbers are little-endian; offsets are 64-bit, sizes 32-bit.
//
// Header:  0 magic "ypqv", 4 version "1000", 8 header size (128), 12 entry
//          count, 16 entry table offset (u64), 24 name table offset (u64),
//          32 entry table stored size, 36 name table stored size, 40 name
//          table size, 44 default chunk size (>= 4096), 48 reserved, 52 entry
//          size (0 means 48), 56..127 reserved.
// Entry:   0 data offset (u64), 8 name hash (u64), 16 stored size, 20
//          uncompressed size, 24 flags (bit 0 deleted, bit 1 compressed), 28
//          chunk size (0: the header's), 32 extra value (u64), 40 available
//          size, 44 reserved, 48.. the entry's user data.
// Names:   UTF-16LE, each name followed by a line feed, in entry order.
// A compressed file of n >= 2 chunks starts with n u32 chunk offsets; each
// compressed chunk (and a single-chunk file) is one zlib stream whose bytes
// are XORed with kScrambleKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zp {

inline constexpr char kMagic[4] = {'y', 'p', 'q', 'v'};
inline constexpr char kVersion[4] = {'1', '0', '0', '0'};
inline constexpr uint32_t kHeaderSize = 128;
inline constexpr uint32_t kMinEntrySize = 48;
inline constexpr uint32_t kMinChunkSize = 4096;
// The byte every compressed stream of a file is XORed with, the same for
// every package, writer and reader.
inline constexpr uint8_t kScrambleKey = 0xA5;

inline constexpr uint32_t kFlagDeleted = 1u << 0;
inline constexpr uint32_t kFlagCompressed = 1u << 1;

// A lookup table of at most 2^20 slots kept at most a quarter full.
inline constexpr uint32_t kMaxLookupSlots = 1u << 20;
inline constexpr uint32_t kMaxEntries = kMaxLookupSlots / 4;
// A name keeps at most this many UTF-16 units.
inline constexpr size_t kMaxNameUnits = 1023;

namespace header {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kEntryCount = 12;
inline constexpr size_t kEntryTableOffset = 16;
inline constexpr size_t kNameTableOffset = 24;
inline constexpr size_t kEntryTableStoredSize = 32;
inline constexpr size_t kNameTableStoredSize = 36;
inline constexpr size_t kNameTableSize = 40;
inline constexpr size_t kDefaultChunkSize = 44;
inline constexpr size_t kEntrySize = 52;
}  // namespace header

namespace entry {
inline constexpr size_t kDataOffset = 0;
inline constexpr size_t kNameHash = 8;
inline constexpr size_t kStoredSize = 16;
inline constexpr size_t kUncompressedSize = 20;
inline constexpr size_t kFlags = 24;
inline constexpr size_t kChunkSize = 28;
inline constexpr size_t kExtra = 32;
inline constexpr size_t kAvailableSize = 40;
}  // namespace entry

// h = h x 131 + u over the name's UTF-16 units, with '\' taken as '/' and
// ASCII capitals lowered; nothing else is normalised.
uint64_t HashFileName(std::u16string_view name);

// XORs every byte with kScrambleKey; applying it twice restores the bytes.
void ScrambleBytes(uint8_t* bytes, size_t count);

// No zlib stream inflates to more than about 1032 times its size: a target
// larger than this for `stored` bytes cannot be real, and is refused before
// anything is allocated for it.
constexpr uint64_t InflationBound(uint64_t stored) { return 1032 * stored + 64; }

}  // namespace zp
