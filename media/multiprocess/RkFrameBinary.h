// The block of a video picture, all integers little-endian:
//
//   0  pixel format (i32, the core's numbering)   4  width (i32)
//   8  height (i32)                               12 eight line sizes (i32 each)
//   44 pts (i64)                                  52 rotation in degrees (i32)
//   56 the planes, plane 0 first
//
// Plane i holds its rows at the sender's line size linesize[i]; a plane has
// the picture's height in rows, a chroma plane (1 or 2) the height shifted by
// the format's vertical chroma shift, rounded up (so the three-plane 4:2:0
// format at an even height is linesize x h, then linesize x h / 2 twice).
// Every plane of the format travels; a plane without data has line size 0 and
// no bytes. Nothing here depends on the size of the in-memory frame record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/multiprocess/RkFrameBlock.h"

struct RkFrame;

class RkFrameBinary {
 public:
  static constexpr size_t kHeaderSize = 56;

  // A block of exactly the computed size, or no block: an unrecognised
  // format, a block of 4 GiB or more, or no memory.
  static RkFrameBlock Pack(const RkFrame* frame);
  // The same in two steps, for packing straight into a mapping: the block's
  // size (0: no block), then the packing into `block`, which holds that many
  // bytes.
  static uint64_t PackedSize(const RkFrame* frame);
  static void PackInto(const RkFrame* frame, unsigned char* block);
  // A new frame (one reference, the caller's) at the tight line sizes of its
  // format, or null when the block's format and size cannot be allocated.
  // Fields the block is too short for read as 0; a plane the block does not
  // hold whole stays as allocated (zero). Rows are copied one by one, taken
  // the header's line size apart.
  static RkFrame* Unpack(const void* block, size_t size);
};
