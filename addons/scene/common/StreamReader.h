// Reads an aligned stream: a 32-bit little-endian content length followed by
// that many bytes of naturally aligned fields (a 2-byte field at an even
// offset, a 4-byte one at a multiple of 4, counted from the stream's first
// byte). A nested block is a 4-byte length followed by its content.
//
// Reads do not test bounds: a caller asks `check` first and stops at -1.
// Everything a check passes lies inside the innermost open block, and every
// block end lies inside the region the reader was given, whatever lengths
// the stream states.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo::engine {

// The content length word at the start of every stream.
inline constexpr uint32_t kStreamLengthWordSize = 4;

class StreamReader {
 public:
  // The stream starts at `data`; `regionSize` bytes of memory hold it.
  StreamReader(const void* data, uint32_t regionSize);

  // Starts at the content (cursor 4) and opens it as the outer block, ending
  // at 4 + the content length but never past the region.
  void begin();
  // Reads a block's 4-byte length and opens the block, ending at most at the
  // enclosing block's end.
  void beginBlock();
  // Closes the innermost block; true when the cursor is exactly at its end.
  bool endBlock();

  int32_t readI32();
  uint32_t readU32();
  float readF32();
  uint16_t readU16();
  int8_t readI8();
  uint8_t readU8();
  bool readBool();  // any byte but 0 is true

  void align(uint32_t n);
  const uint8_t* pointer() const { return data_ + cursor_; }
  void skip(uint32_t n) { cursor_ += n; }
  uint32_t cursor() const { return cursor_; }

  // The end offset of a field of `size` bytes aligned to `alignment`,
  // starting at `position` (0: at the cursor), when it ends inside the
  // innermost open block; -1 otherwise, and for a negative position. Does
  // not move the cursor.
  int32_t check(uint32_t size, uint32_t alignment, int32_t position) const;

 private:
  uint32_t blockEnd() const;
  template <typename T>
  T read();

  const uint8_t* data_;
  uint32_t regionSize_;
  uint32_t cursor_ = 0;
  std::vector<uint32_t> blockEnds_;
};

// The end of a field of `size` bytes aligned to `alignment` from `start`, or
// -1 when it would pass `limit` or a signed 32-bit offset. Readers and
// writers share it.
int32_t alignedFieldEnd(uint64_t start, uint32_t size, uint32_t alignment, uint64_t limit);

}  // namespace tarvo::engine
