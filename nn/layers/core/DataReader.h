// Byte and text sources for the parameter and weight files.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vorn {

class DataReader {
 public:
  virtual ~DataReader();
  // Converts one item with a scanf-style format into `out`; the number of
  // items converted (other than 1: failure or end of input).
  virtual int scan_value(const char* format, void* out) const;
  // Copies up to `size` bytes; how many it copied.
  virtual size_t read_bytes(void* buffer, size_t size) const;
  // Makes `size` bytes available in place: stores their address and returns
  // `size`, or 0 when this reader cannot (the caller then copies).
  virtual size_t borrow_bytes(size_t size, const void** out) const;
  // How many bytes are left to read, or kUnknownBytesLeft. Weight readers
  // compare an array's claimed size with it before allocating, so a damaged
  // count cannot make them allocate (and touch) far more than the file holds.
  virtual size_t bytes_left() const;

  static constexpr size_t kUnknownBytesLeft = static_cast<size_t>(-1);
};

// Reads from an open file it does not own.
class DataReaderFromStdio : public DataReader {
 public:
  explicit DataReaderFromStdio(FILE* file);
  int scan_value(const char* format, void* out) const override;
  size_t read_bytes(void* buffer, size_t size) const override;
  // Known for regular files only.
  size_t bytes_left() const override;

 private:
  FILE* file_;
};

}  // namespace vorn
