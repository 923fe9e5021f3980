// Writes an aligned stream (see StreamReader.h) into a region of known
// capacity, keeping the content length in the stream's first word. Each write
// pads with zero bytes up to its field's alignment. Writes do not test
// bounds: a caller asks `check` first.
#pragma once

#include <cstdint>

namespace tarvo::engine {

class StreamWriter {
 public:
  // The stream starts at `data`; `capacity` bytes of memory hold it. The
  // content already there stays until `reset`.
  StreamWriter(void* data, uint32_t capacity);

  // Empties the content (a region too small for the length word is left alone).
  void reset();

  void writeU8(uint8_t value);
  void writeI8(int8_t value);
  void writeBool(bool value);
  void writeU16(uint16_t value);
  void writeU32(uint32_t value);
  void writeI32(int32_t value);
  void writeF32(float value);
  // `n` bytes as they are, with no alignment.
  void writeBytes(const void* source, uint32_t n);
  // Writes a 0 word and returns its address, to be filled in later (a
  // nested block's length, for instance).
  uint8_t* reserveU32();
  // Moves the end of the content by `n` bytes without writing them.
  void advance(uint32_t n);
  void align(uint32_t n);
  // The whole stream's size: the content length plus its length word.
  uint32_t size() const;

  // The end offset of a field of `size` bytes aligned to `alignment`,
  // starting at `position` (0: at the end of the content), when it fits the
  // capacity; -1 otherwise, for a negative position and for capacity 0.
  int32_t check(uint32_t size, uint32_t alignment, int32_t position) const;

 private:
  uint32_t contentLength() const;
  void setContentLength(uint32_t length);
  void write(const void* bytes, uint32_t size);

  uint8_t* data_;
  uint32_t capacity_;
};

}  // namespace tarvo::engine
