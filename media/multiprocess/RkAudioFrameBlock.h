// The block of an audio frame, all integers little-endian:
//
//   0  sample format (i32, the core's numbering)  4  sample rate (i32)
//   8  channel count (i32)                        12 channel layout (u64)
//   20 samples per channel (i32)                  24 data size (i32, linesize[0])
//   28 pts (i64)                                  36 plane 0 (data size bytes)
//
// For a planar format with several channels, the planes of channels 1, 2, ...
// follow plane 0, each of the data size, so that a reader of plane 0 alone
// still reads it right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/multiprocess/RkFrameBlock.h"

struct RkFrame;

class RkAudioFrameBlock {
 public:
  static constexpr size_t kHeaderSize = 36;

  // A block of 36 + data size x planes bytes, or no block (no memory, a
  // block of 4 GiB or more).
  static RkFrameBlock Pack(const RkFrame* frame);
  // The same in two steps, for packing straight into a mapping: the block's
  // size (0: no block), then the packing into `block`, which holds that many
  // bytes.
  static uint64_t PackedSize(const RkFrame* frame);
  static void PackInto(const RkFrame* frame, unsigned char* block);
  // A new frame (one reference, the caller's) of the block's format, sizes,
  // rate, layout and pts, or null when those cannot be allocated. Missing
  // header fields read as 0; a plane the block does not hold whole stays
  // silent. The data size field is not used: planes are the new frame's own
  // size.
  static RkFrame* Read(const void* block, size_t size);
};
