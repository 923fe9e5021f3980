/*
 * Makes frames in two stages. First a test frame is filled, either with planes copied from raw
 * bytes or with a texture pointer and slice number; then a heap record with its own reference
 * count can be made to show the same planes. The second stage copies pointers and not pixels, so
 * the test frame has to outlive the record. HDR10 side data is attached to a record afterwards, as
 * making one starts it with an empty list.
 */
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/RkLibraryFrames.h"

namespace {

// One plane without padding; rows times rowBytes is what it takes up in the raw picture.
struct PlaneShape {
  int rowBytes;
  int rows;
};

// The planes of a format in ffmpeg's packed layout.
std::vector<PlaneShape> planeShapes(int format, int w, int h) {
  // Chroma is halved rounding up, so odd sizes keep their last column and row: 5x3 luma has 3x2
  // chroma.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (format) {
    case RK_PIX_FMT_YUV420P: return {{w, h}, {cw, ch}, {cw, ch}};
    case RK_PIX_FMT_YUV420P10LE: return {{w * 2, h}, {cw * 2, ch}, {cw * 2, ch}};
    // U and V share the second plane in pairs, hence two bytes per chroma column here and four
    // with P010's 16-bit samples.
    case RK_PIX_FMT_NV12: return {{w, h}, {cw * 2, ch}};
    case RK_PIX_FMT_P010LE: return {{w * 2, h}, {cw * 4, ch}};
    case RK_PIX_FMT_BGRA: return {{w * 4, h}};
    default: throw std::invalid_argument("no test layout for format " + std::to_string(format));
  }
}

// A video frame's record without planes.
RkTestFrame videoFrame(int format, int width, int height) {
  RkTestFrame t;
  t.frame.mediaType = RK_MEDIA_TYPE_VIDEO;
  t.frame.format = format;
  t.frame.width = width;
  t.frame.height = height;
  t.frame.aspectDen = 1;
  return t;
}

}  // namespace

RkTestFrame rkTestFrameFromRaw(int format, int width, int height, const std::string& raw, int extraBytes) {
  RkTestFrame t = videoFrame(format, width, height);
  size_t offset = 0;
  const std::vector<PlaneShape> shapes = planeShapes(format, width, height);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const PlaneShape& s = shapes[i];
    const int lineSize = s.rowBytes + extraBytes;
    // Padding keeps the 0xCD fill, so code that ignores the line size picks up bytes that are not
    // picture. A 4x2 YUV420P frame with extraBytes 3 gets line sizes 7, 5 and 5.
    t.planes[i].assign(static_cast<size_t>(lineSize) * s.rows, 0xCD);
    for (int y = 0; y < s.rows; ++y) {
      // The planes lie back to back in raw, so offset runs on across them. Too few bytes throw
      // before the copy; surplus bytes are ignored.
      if (offset + s.rowBytes > raw.size()) throw std::invalid_argument("raw picture too short");
      std::memcpy(t.planes[i].data() + static_cast<size_t>(y) * lineSize, raw.data() + offset, s.rowBytes);
      offset += s.rowBytes;
    }
    t.frame.data[i] = t.planes[i].data();
    t.frame.linesize[i] = lineSize;
  }
  return t;
}

RkTestFrame rkTestHardwareFrame(platform::d3d11::ID3D11Texture2D* texture, int slice, int width, int height,
                                int colorSpace) {
  RkTestFrame t = videoFrame(RK_PIX_FMT_D3D11, width, height);
  t.frame.colorSpace = colorSpace;
  // The texture travels as a bare pointer with no reference added, so the caller keeps it alive
  // while the frame is in use.
  t.frame.data[0] = reinterpret_cast<uint8_t*>(texture);
  // The slice number itself is stored in the pointer field; it is not an address.
  t.frame.data[1] = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(slice));
  return t;
}

void RkTestFrameReleaser::operator()(RkFrame* frame) const { rkdx11::rkFrameRelease(frame); }

RkSharedTestFrame rkTestSharedFrame(const RkTestFrame& t) {
  auto* frame = static_cast<RkFrame*>(std::calloc(1, sizeof(RkFrame)));
  auto* ownership = static_cast<RkOwnershipBlock*>(std::calloc(1, sizeof(RkOwnershipBlock)));
  if (!frame || !ownership) throw std::bad_alloc();
  frame->ownership = ownership;
  rkdx11::rkFrameReset(frame);  // a count block of one holder, the payload not owned
  *frame = t.frame;
  // The struct copy above replaced this pointer with the one in t, so the record's own count block
  // is put back.
  frame->ownership = ownership;
  // The side data list is dropped and not shared, because adding an entry reallocates the list of
  // the record it is given.
  frame->sideData = nullptr;
  frame->sideDataCount = 0;
  return RkSharedTestFrame(frame);
}

void rkTestAddHdr10SideData(RkFrame* frame, const uint8_t (&bytes)[28]) {
  auto* entry = static_cast<RkSideDataEntry*>(std::malloc(sizeof(RkSideDataEntry)));
  auto* data = static_cast<uint8_t*>(std::malloc(sizeof bytes));
  // On an empty list realloc gets null and acts as malloc for one pointer; otherwise the list
  // grows by one.
  auto** list = static_cast<RkSideDataEntry**>(
      std::realloc(frame->sideData, sizeof(RkSideDataEntry*) * static_cast<size_t>(frame->sideDataCount + 1)));
  if (!entry || !data || !list) throw std::bad_alloc();
  std::memcpy(data, bytes, sizeof bytes);
  *entry = RkSideDataEntry{data, static_cast<int32_t>(sizeof bytes), RK_FRAME_DATA_HDR10_STATIC_METADATA};
  list[frame->sideDataCount++] = entry;
  // realloc may have moved the list, so the frame has to take the new address.
  frame->sideData = list;
}
