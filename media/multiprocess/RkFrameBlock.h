// A packed frame: one contiguous block of bytes that crosses to another
// process through a transfer buffer (RkFrameTransferBuffer.h).
#pragma once

#include <cstddef>
#include <memory>

struct RkFrameBlock {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;

  // False for "no block" (a frame that cannot be packed).
  explicit operator bool() const { return data != nullptr; }
};
