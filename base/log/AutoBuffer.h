// A growable byte buffer that owns its memory. Growth goes in whole
// allocation units; the memory beyond the length is zeroed.
#pragma once

#include <cstddef>
#include <cstdint>

class AutoBuffer {
 public:
  explicit AutoBuffer(size_t mallocUnitSize = 128);
  ~AutoBuffer();
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  uint8_t* Ptr(size_t offset = 0) { return parray_ ? parray_ + offset : nullptr; }
  const uint8_t* Ptr(size_t offset = 0) const { return parray_ ? parray_ + offset : nullptr; }
  uint8_t* PosPtr() { return Ptr(pos_); }
  size_t Length() const { return length_; }
  size_t Pos() const { return pos_; }
  size_t Capacity() const { return capacity_; }

  void Seek(size_t pos) { pos_ = pos > length_ ? length_ : pos; }
  // Makes room for `count` bytes at the position; with `changeLength` the
  // length grows to cover them.
  void AllocWrite(size_t count, bool changeLength = true);
  // Writes at the position and advances it.
  void Write(const void* data, size_t len);
  // Writes at `pos` (at most the length); the position does not move.
  void Write(size_t pos, const void* data, size_t len);

 private:
  void FitSize(size_t needed);

  uint8_t* parray_ = nullptr;
  size_t pos_ = 0;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t mallocUnitSize_;
};
