// A packed frame: one contiguous block of bytes that crosses to another
// process through a transfer buffer (RkFrameTransferBuffer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

struct RkFrameBlock {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;

  // False for "no block" (a frame that cannot be packed).
  explicit operator bool() const { return data != nullptr; }

  // A block of `size` bytes, or no block for 4 GiB or more (the wire's size
  // is 32-bit) or when memory runs out.
  static RkFrameBlock Allocate(uint64_t size) {
    RkFrameBlock block;
    if (size > std::numeric_limits<uint32_t>::max()) return block;
    block.data.reset(new (std::nothrow) unsigned char[size]);
    if (block.data) block.size = static_cast<size_t>(size);
    return block;
  }
};
