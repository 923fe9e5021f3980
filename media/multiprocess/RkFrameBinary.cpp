/*
 * Serialises a video picture into a header followed by its plane bytes, and rebuilds a frame from
 * such a block. Packing derives sizes and bytes from the same layoutOf result, which keeps
 * PackedSize and PackInto in step for an unchanged frame. Unpack allocates a fresh frame from the
 * header's format and size, then copies row by row, since the sender's line sizes may differ from
 * the new frame's.
 */
#include "media/multiprocess/RkFrameBinary.h"

#include <algorithm>
#include <cstring>

#include "media/core/utils/RkMediaRecords.h"
#include "media/multiprocess/RkFrameOps.h"
#include "support/LittleEndian.h"

namespace {

constexpr size_t kLineSizesOffset = 12;
constexpr size_t kPtsOffset = 44;
constexpr size_t kRotationOffset = 52;

// The planes of a frame as they travel: line size and rows of each plane that
// has data; planes without data travel with line size 0.
struct PictureLayout {
  int32_t planeCount = 0;
  int32_t lineSizes[RK_FRAME_MAX_DATA_POINTERS] = {};
  int32_t rows[RK_FRAME_MAX_DATA_POINTERS] = {};
  uint64_t dataSize = 0;
};

bool layoutOf(const RkFrame* frame, PictureLayout& layout) {
  layout.planeCount = std::min(rkmp::rkVideoPlaneCount(frame->format), RK_FRAME_MAX_DATA_POINTERS);
  if (layout.planeCount <= 0) return false;
  // For a three-plane 4:2:0 picture of 640 x 480 with line sizes 640, 320 and 320, this sums
  // 307200 + 76800 + 76800 = 460800 bytes, and the packed block is 460856 with its header.
  for (int32_t i = 0; i < layout.planeCount; ++i) {
    const int32_t rows = rkmp::rkVideoPlaneRows(frame->format, i, frame->height);
    // A skipped plane keeps line size 0 and rows 0, which tells both PackInto and the reader that
    // no bytes follow for it.
    if (frame->linesize[i] <= 0 || rows <= 0 || !frame->data[i]) continue;
    layout.lineSizes[i] = frame->linesize[i];
    layout.rows[i] = rows;
    layout.dataSize += static_cast<uint64_t>(frame->linesize[i]) * static_cast<uint64_t>(rows);
  }
  return true;
}

int32_t readPictureField(const unsigned char* block, size_t size, size_t offset) {
  return offset + 4 <= size ? static_cast<int32_t>(support::loadLe32(block + offset)) : 0;
}

}  // namespace

uint64_t RkFrameBinary::PackedSize(const RkFrame* frame) {
  PictureLayout layout;
  if (!frame || !layoutOf(frame, layout)) return 0;
  return kHeaderSize + layout.dataSize;
}

// Needs a frame for which PackedSize returned a nonzero size; the result of layoutOf is not
// checked again here.
void RkFrameBinary::PackInto(const RkFrame* frame, unsigned char* p) {
  PictureLayout layout;
  layoutOf(frame, layout);
  support::storeLe32(p, static_cast<uint32_t>(frame->format));
  support::storeLe32(p + 4, static_cast<uint32_t>(frame->width));
  support::storeLe32(p + 8, static_cast<uint32_t>(frame->height));
  for (int i = 0; i < RK_FRAME_MAX_DATA_POINTERS; ++i) {
    // Slots past the format's planes carry the frame's own values; Unpack does not use them to
    // find planes.
    const int32_t lineSize = i < layout.planeCount ? layout.lineSizes[i] : frame->linesize[i];
    support::storeLe32(p + kLineSizesOffset + 4 * i, static_cast<uint32_t>(lineSize));
  }
  support::storeLe64(p + kPtsOffset, static_cast<uint64_t>(frame->pts));
  support::storeLe32(p + kRotationOffset, static_cast<uint32_t>(frame->rotation));
  size_t offset = kHeaderSize;
  for (int32_t i = 0; i < layout.planeCount; ++i) {
    const size_t length = static_cast<size_t>(layout.lineSizes[i]) * static_cast<size_t>(layout.rows[i]);
    if (length == 0) continue;
    std::memcpy(p + offset, frame->data[i], length);
    offset += length;
  }
}

RkFrameBlock RkFrameBinary::Pack(const RkFrame* frame) {
  const uint64_t size = PackedSize(frame);
  RkFrameBlock out = size ? RkFrameBlock::Allocate(size) : RkFrameBlock();
  if (out) PackInto(frame, out.data.get());
  return out;
}

RkFrame* RkFrameBinary::Unpack(const void* block, size_t size) {
  const auto* p = static_cast<const unsigned char*>(block);
  // Makes every field read as 0 for a null block, so the allocation below refuses its zero width
  // and height.
  if (!p) size = 0;
  const int32_t format = readPictureField(p, size, 0);
  const int32_t width = readPictureField(p, size, 4);
  const int32_t height = readPictureField(p, size, 8);
  RkFrame* frame = rkmp::rkFrameAllocVideo(format, width, height);
  if (!frame) return nullptr;
  int32_t lineSizes[RK_FRAME_MAX_DATA_POINTERS];
  for (int i = 0; i < RK_FRAME_MAX_DATA_POINTERS; ++i)
    lineSizes[i] = readPictureField(p, size, kLineSizesOffset + 4 * i);
  // A field the block is too short for reads as 0.
  frame->pts = kPtsOffset + 8 <= size ? static_cast<int64_t>(support::loadLe64(p + kPtsOffset)) : 0;
  frame->rotation = readPictureField(p, size, kRotationOffset);

  size_t offset = kHeaderSize;
  const int32_t planeCount = std::min(frame->planeCount, RK_FRAME_MAX_DATA_POINTERS);
  for (int32_t i = 0; i < planeCount; ++i) {
    const int32_t rows = rkmp::rkVideoPlaneRows(format, i, height);
    const int32_t stride = lineSizes[i];
    if (stride <= 0 || rows <= 0) continue;
    // Both factors are positive 32-bit values, so the 64-bit product cannot overflow. Testing
    // offset against size first keeps the subtraction from wrapping when the block is shorter than
    // its header.
    const uint64_t length = static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    // A plane the block does not hold whole stays as allocated, and so do the
    // later ones: their bytes would lie behind it, never at its offset.
    if (offset > size || length > size - offset) break;
    // Copies the part both sides have room for: a sender line of 704 bytes read into a line of 640
    // copies 640 and skips 64 of padding.
    const size_t rowBytes = static_cast<size_t>(std::min(stride, frame->linesize[i]));
    for (int32_t row = 0; row < rows; ++row) {
      std::memcpy(frame->data[i] + static_cast<size_t>(row) * frame->linesize[i],
                  p + offset + static_cast<size_t>(row) * stride, rowBytes);
    }
    // Advances by the sender's full plane length, padding included, because that is how PackInto
    // laid the planes out.
    offset += static_cast<size_t>(length);
  }
  return frame;
}
