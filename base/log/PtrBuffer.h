// A fixed byte buffer over memory that someone else owns.
// Invariant: 0 <= position <= length <= maximum length.
#pragma once

#include <cstddef>
#include <cstdint>

class PtrBuffer {
 public:
  PtrBuffer() = default;
  PtrBuffer(void* ptr, size_t len, size_t maxLen) { Attach(ptr, len, maxLen); }
  PtrBuffer(void* ptr, size_t len) { Attach(ptr, len); }

  void Attach(void* ptr, size_t len, size_t maxLen);
  void Attach(void* ptr, size_t len);  // position 0, length and maximum = len
  void Reset();

  uint8_t* Ptr() { return parray_; }
  const uint8_t* Ptr() const { return parray_; }
  uint8_t* PosPtr() { return parray_ + pos_; }
  size_t Pos() const { return pos_; }
  size_t Length() const { return length_; }
  size_t MaxLength() const { return max_length_; }

  // Sets the length (cut to the maximum) and the position (cut to the length).
  void Length(size_t pos, size_t len);

  // Copies what fits at the position; the position then advances by `len`,
  // stopping at the length.
  void Write(const void* data, size_t len);
  // Copies what fits at `at`; the position does not move.
  void Write(const void* data, size_t len, size_t at);

 private:
  uint8_t* parray_ = nullptr;
  uint32_t pos_ = 0;
  uint32_t length_ = 0;
  uint32_t max_length_ = 0;
};
