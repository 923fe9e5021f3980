// A model stream over bytes in memory that tells how far it has read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nn/framework/runtime/InputStream.h"

namespace drav::testing {

class MemoryInputStream : public SequentialInputStream {
 public:
  explicit MemoryInputStream(std::string bytes) : mBytes(std::move(bytes)) {}

  bool IsOpen() const override { return true; }
  // A short read takes what is left and fails.
  bool Read(void* buffer, size_t count, size_t& read) override;
  bool Seek(int64_t offset, bool fromCurrent) override;
  bool IsEof() const override { return mEof; }
  uint64_t BytesLeft() override { return mBytes.size() - mPosition; }

  size_t Position() const { return mPosition; }

 private:
  std::string mBytes;
  size_t mPosition = 0;
  bool mEof = false;
};

}  // namespace drav::testing
