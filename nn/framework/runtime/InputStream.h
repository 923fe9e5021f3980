// The sequential input streams the model reader reads from, and their one
// file-backed form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "nn/framework/runtime/RefCounted.h"

namespace drav {

class SequentialInputStream : public RefCounted {
 public:
  virtual bool IsOpen() const = 0;
  // Reads `count` bytes: true with `read` = count, else false with `read`
  // the bytes that came.
  virtual bool Read(void* buffer, size_t count, size_t& read) = 0;
  // To `offset` from the start, or from the current position.
  virtual bool Seek(int64_t offset, bool fromCurrent) = 0;
  virtual bool IsEof() const = 0;
  // Bytes between the position and the end (0 when closed or past the end),
  // so that a reader can refuse a count before it sizes anything by it.
  virtual uint64_t BytesLeft() = 0;
};

class SequentialInputFile : public SequentialInputStream {
 public:
  // Opens for binary input; false for a null path, a folder or a file that
  // cannot be opened.
  bool Open(const char* path);
  void Close();

  bool IsOpen() const override;
  bool Read(void* buffer, size_t count, size_t& read) override;
  // A failed seek (before the start, or on a closed file) leaves the
  // position at the start for a negative offset and at the end otherwise.
  bool Seek(int64_t offset, bool fromCurrent) override;
  // A closed file counts as at its end; else whether a read hit the end.
  bool IsEof() const override;
  uint64_t BytesLeft() override;

 private:
  std::ifstream mFile;
  uint64_t mFileSize = 0;
};

}  // namespace drav
