#include "apps/player/host/PlayerFrameOutCallback.h"

#include <algorithm>
#include <cstring>

#include "base/processlog/ProcessLog.h"
#include "media/api/IRkVideoFrameBuffer.h"

namespace player_host {

namespace {

constexpr const char* kFrameOutTag = "PlayerFrameOutCallback";
constexpr int kFrameOutInfo = 2;
constexpr int kFrameOutError = 4;
constexpr int32_t kBgr24 = 3;
constexpr int64_t kBytesPerPixel = 3;
constexpr uint64_t kPtsNoticeEvery = 25;

#define FRAME_OUT_LOG(level, ...) \
  writeProcessLog(level, __FILE__, __LINE__, "OnVideoFrameOut", kFrameOutTag, __VA_ARGS__)

LogArg frameLogInt(int64_t v) { return LogArg{LogArg::kInteger, static_cast<uint64_t>(v)}; }

bool isTurned(int32_t rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

PlayerFrameOutCallback::~PlayerFrameOutCallback() = default;

std::string PlayerFrameOutCallback::mappingName(uint32_t window) {
  return "Lorvax_ShareMemory_" + std::to_string(static_cast<int32_t>(window));
}

int64_t PlayerFrameOutCallback::rowStride(int32_t width) { return (kBytesPerPixel * width + 3) & ~int64_t{3}; }

// Called on the SDK's frame-delivery thread.
void PlayerFrameOutCallback::OnVideoFrameOut(IRkPlayer*, IRkVideoFrameBuffer* frame) {
  const uint32_t window = m_window;
  if (!frame || window == 0) {
    FRAME_OUT_LOG(kFrameOutError,
                  "video_frame_buffer or m_renderWnd is null. video_frame_buffer=0x%x, m_renderWnd=0x%x",
                  frameLogInt(static_cast<int64_t>(reinterpret_cast<uintptr_t>(frame))), frameLogInt(window));
    ++m_droppedVideo;
    return;
  }
  const int32_t format = frame->GetFormat();
  if (format != kBgr24) {
    FRAME_OUT_LOG(kFrameOutError, "player frame format error! format=%d", frameLogInt(format));
    ++m_droppedVideo;
    return;
  }
  const int32_t rotation = frame->GetRotation() % 360;
  if (!m_view) {
    // The messenger makes the mapping; until it has, every frame asks again.
    if (!m_mapping) openMapping(window);
    int32_t width = frame->GetWidth();
    int32_t height = frame->GetHeight();
    if (isTurned(rotation)) std::swap(width, height);
    announce(window, rotation, width, height);
    if (!m_view) {
      ++m_droppedVideo;
      return;
    }
    m_width = width;
    m_height = height;
    // A size that cannot fit is kept as announced; its frames are dropped.
    const bool fits = width > 0 && height > 0 && width <= int32_t{kRingCapacity} && height <= int32_t{kRingCapacity};
    m_stride = fits ? rowStride(width) : 0;
    m_frameSize = fits ? m_stride * height : -1;
    clearRing();
  }
  writeFrame(frame, window, rotation);
}

// The messenger plays the sound itself; audio frames are not passed on.
void PlayerFrameOutCallback::OnAudioFrameOut(IRkPlayer*, IRkAudioFrameBuffer*) {}

void PlayerFrameOutCallback::openMapping(uint32_t window) {
  std::unique_ptr<platform::filemapping::FileMapping> mapping;
  if (platform::filemapping::FileMapping::open(mappingName(window), true, mapping) != 0) return;
  m_mapping = std::move(mapping);
  // Only what the object really holds is mapped, so no write can land past it.
  m_ring = std::min<uint64_t>(m_mapping->size(), kRingCapacity);
  if (m_ring > 0) m_view = m_mapping->map(true, 0, m_ring);
  if (!m_view) m_ring = 0;
  FRAME_OUT_LOG(kFrameOutInfo, "frame mapping opened. window=%d, bytes=%d, mapped=%d",
                frameLogInt(static_cast<int32_t>(window)), frameLogInt(static_cast<int64_t>(m_mapping->size())),
                frameLogInt(m_view ? 1 : 0));
}

void PlayerFrameOutCallback::clearRing() {
  // Through the object, like the frames: the messenger may have cut it.
  static const std::vector<uint8_t> zeros(64 * 1024, 0);
  const uint64_t end = std::min<uint64_t>(m_ring, m_mapping->size());
  for (uint64_t at = 0; at < end; at += zeros.size()) {
    if (m_mapping->writeAt(at, zeros.data(), std::min<uint64_t>(zeros.size(), end - at)) != 0) return;
  }
}

void PlayerFrameOutCallback::announce(uint32_t window, int32_t rotation, int32_t width, int32_t height) {
  post(window, kNoticeRotation, rotation);
  post(window, kNoticeWidth, width);
  post(window, kNoticeHeight, height);
  post(window, kNoticePixelBytes, int64_t{width} * height * kBytesPerPixel);
}

void PlayerFrameOutCallback::post(uint32_t window, uint32_t code, int64_t value) {
  if (m_notices) m_notices->post(window, code, value);
}

void PlayerFrameOutCallback::drop(bool& logged, const char* what, int32_t width, int32_t height) {
  ++m_droppedVideo;
  if (logged) return;
  logged = true;
  FRAME_OUT_LOG(kFrameOutError, "frame dropped: %s. width=%d, height=%d, announced %dx%d, ring=%d",
                LogArg::fromString(what), frameLogInt(width), frameLogInt(height), frameLogInt(m_width),
                frameLogInt(m_height), frameLogInt(static_cast<int64_t>(m_ring)));
}

void PlayerFrameOutCallback::writeFrame(IRkVideoFrameBuffer* frame, uint32_t window, int32_t rotation) {
  const int32_t sourceWidth = frame->GetWidth();
  const int32_t sourceHeight = frame->GetHeight();
  const bool turned = isTurned(rotation);
  const int32_t width = turned ? sourceHeight : sourceWidth;
  const int32_t height = turned ? sourceWidth : sourceHeight;
  // The messenger reads every frame at the size it was told once.
  if (width != m_width || height != m_height) return drop(m_loggedOtherSize, "not the announced size", width, height);
  if (m_frameSize <= 0 || static_cast<uint64_t>(m_frameSize) > m_ring)
    return drop(m_loggedTooLarge, "does not fit the mapping", width, height);
  uint8_t* const* planes = frame->GetData();
  const int32_t* lineSizes = frame->GetLineSize();
  const uint8_t* source = planes ? planes[0] : nullptr;
  const int64_t sourceStride = lineSizes ? lineSizes[0] : 0;
  if (!source || sourceStride < kBytesPerPixel * sourceWidth)
    return drop(m_loggedBadRows, "rows unreadable", width, height);

  if (static_cast<uint64_t>(m_writeOffset + m_frameSize) > m_ring) m_writeOffset = 0;
  // The messenger may truncate its object while we play (a POSIX object can
  // shrink, unlike a section): a copy into pages past its end would raise
  // SIGBUS and take the whole host down, even right after a size check. So
  // the frame is written through the object (which cannot fault), from the
  // decoder's rows when they are packed, else from rows arranged here.
  const int64_t rowBytes = kBytesPerPixel * width;
  const bool packed = rotation != 90 && rotation != 270 && sourceStride == rowBytes && m_stride == rowBytes;
  if (!packed) m_arranged.resize(static_cast<size_t>(m_frameSize));
  uint8_t* target = m_arranged.data();
  if (rotation == 90) {
    // Turned clockwise: written row i is source column i, bottom row first.
    for (int32_t i = 0; i < sourceWidth; ++i) {
      uint8_t* out = target + i * m_stride;
      for (int32_t j = 0; j < sourceHeight; ++j)
        std::memcpy(out + kBytesPerPixel * j, source + (sourceHeight - 1 - j) * sourceStride + kBytesPerPixel * i,
                    kBytesPerPixel);
    }
  } else if (rotation == 270) {
    // Turned counter-clockwise: written row i is the i-th column from the right, top row first.
    for (int32_t i = 0; i < sourceWidth; ++i) {
      uint8_t* out = target + i * m_stride;
      const int64_t column = sourceWidth - 1 - i;
      for (int32_t j = 0; j < sourceHeight; ++j)
        std::memcpy(out + kBytesPerPixel * j, source + j * sourceStride + kBytesPerPixel * column, kBytesPerPixel);
    }
  } else if (!packed) {
    // Source rows lie linesize apart (decoders pad them); each is copied alone.
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(target + r * m_stride, source + r * sourceStride, static_cast<size_t>(rowBytes));
  }

  if (m_mapping->writeAt(static_cast<uint64_t>(m_writeOffset), packed ? source : m_arranged.data(),
                         static_cast<uint64_t>(m_frameSize)) != 0)
    return drop(m_loggedShrunk, "the mapping shrank below the frame", width, height);
  m_loggedShrunk = false;
  post(window, kNoticeFrameOffset, m_writeOffset);
  m_writeOffset += m_frameSize;
  const uint64_t written = ++m_frameCounter;
  if (written % kPtsNoticeEvery == 0) post(window, kNoticePtsMs, static_cast<uint32_t>(frame->GetPtsMs()));
}

}  // namespace player_host

#undef FRAME_OUT_LOG
