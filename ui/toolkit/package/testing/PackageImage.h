// Package bytes built field by field, for tests that need packages the
// writer would never make: every header and entry field can be set before
// the bytes are laid out, and any of them overridden after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zp::testing {

struct EntryRecord {
  uint64_t dataOffset = 0;
  uint64_t hash = 0;
  uint32_t stored = 0;
  uint32_t uncompressed = 0;
  uint32_t flags = 0;
  uint32_t chunk = 0;
  uint64_t extra = 0;
  uint32_t available = 0;
  uint32_t reserved = 0;
  std::string userData;  // padded or cut to entrySize - 48
};

class PackageImage {
 public:
  enum class Mode { kStored, kCompressed };

  std::string magic = "ypqv";
  std::string version = "1000";
  uint32_t headerSize = 128;
  uint32_t defaultChunk = 262144;
  uint32_t entrySize = 48;
  uint32_t reserved48 = 0;
  std::vector<EntryRecord> entries;
  std::vector<std::u16string> names;
  std::string data;  // the files' stored bytes, from offset 128
  bool compressTables = true;

  // Set after the layout, to make a package lie about itself.
  std::optional<uint32_t> entryCount, entryTableStored, nameTableStored, nameTableSize;
  std::optional<uint64_t> entryTableOffset, nameTableOffset;

  // Appends a file's stored bytes and its entry: stored as is, or compressed
  // in chunks of `chunk` (0: the default chunk size), each chunk a scrambled
  // zlib stream unless it does not shrink. Answers the entry's index.
  size_t addFile(const std::u16string& name, const std::string& contents, Mode mode, uint32_t chunk = 0);
  // Header, data, entry table, name table.
  std::string bytes() const;
  // The offset of the entry table in bytes() (where a raw table's entries lie).
  uint64_t entryTableAt() const { return 128 + data.size(); }
};

// What a package's bytes say about themselves, read without the library
// (tables inflated when they are zlib streams). Throws std::runtime_error for
// bytes that do not hold that much.
struct Layout {
  uint32_t entryCount = 0;
  uint64_t entryTableOffset = 0;
  uint64_t nameTableOffset = 0;
  uint32_t entryTableStored = 0;
  uint32_t nameTableStored = 0;
  uint32_t entrySize = 48;
  std::vector<EntryRecord> entries;
  std::vector<std::u16string> names;
};
Layout readLayout(const std::string& bytes);

// Little-endian fields of a byte string.
uint32_t readU32(const std::string& bytes, size_t at);
void writeU32(std::string& bytes, size_t at, uint32_t value);
void writeU64(std::string& bytes, size_t at, uint64_t value);

}  // namespace zp::testing
