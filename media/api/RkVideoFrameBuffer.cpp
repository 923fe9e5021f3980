/*
 * Answers the SDK's getters from the one core frame it holds, converting only the pixel format,
 * the timestamp and the display width. Both constructors leave the object owning one reference,
 * which the destructor gives back. Without a frame the getters give null, 0 or -1, while the two
 * callback arguments still read as passed in.
 */
#include "media/api/RkVideoFrameBuffer.h"

#include <cmath>
#include <limits>

#include "media/api/RkValueTranslation.h"
#include "media/api/RkFrameOps.h"

namespace {

// The width times the sample aspect ratio, in single precision as the
// players have always computed it, rounded half away from zero. A ratio so
// large that the result leaves the 32-bit range saturates instead of
// overflowing the conversion.
int32_t scaledWidth(int32_t width, int32_t aspectNum, int32_t aspectDen) {
  // A ratio with a term below 1 leaves the width as it is, which also rules out a division by
  // zero.
  if (aspectNum < 1 || aspectDen < 1) return width;
  const float scaled =
      std::round(static_cast<float>(aspectNum) / static_cast<float>(aspectDen) * static_cast<float>(width));
  // The largest int32_t has no exact float, so the bound is 2^31 itself, the first value that no
  // longer fits.
  if (scaled >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (scaled < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(scaled);
}

}  // namespace

// The reference is taken before delegating, so the adopting constructor receives one of its own to
// keep.
RkVideoFrameBuffer::RkVideoFrameBuffer(RkFrame* frame, int32_t callbackArg1, int32_t callbackArg2)
    : RkVideoFrameBuffer(AdoptFrame{}, rk_lorvex::rkFrameRef(frame), callbackArg1, callbackArg2) {}

RkVideoFrameBuffer::RkVideoFrameBuffer(AdoptFrame, RkFrame* frame, int32_t callbackArg1, int32_t callbackArg2)
    : m_frame(frame), m_callbackArg1(callbackArg1), m_callbackArg2(callbackArg2) {}

RkVideoFrameBuffer::~RkVideoFrameBuffer() {
  rk_lorvex::rkFrameRelease(m_frame);
  m_frame = nullptr;
}

uint8_t* const* RkVideoFrameBuffer::GetData() { return m_frame ? m_frame->data : nullptr; }

const int32_t* RkVideoFrameBuffer::GetLineSize() { return m_frame ? m_frame->linesize : nullptr; }

int32_t RkVideoFrameBuffer::GetFormat() { return m_frame ? rk_lorvex::ConvertCorePixelFormat(m_frame->format) : -1; }

int32_t RkVideoFrameBuffer::GetWidth() { return m_frame ? m_frame->width : 0; }

int32_t RkVideoFrameBuffer::GetHeight() { return m_frame ? m_frame->height : 0; }

int32_t RkVideoFrameBuffer::GetRotation() { return m_frame ? m_frame->rotation : 0; }

// Division truncates toward zero: a pts of 41999 gives 41.
int64_t RkVideoFrameBuffer::GetPtsMs() { return m_frame ? m_frame->pts / 1000 : 0; }

int32_t RkVideoFrameBuffer::GetDisplayWidth() {
  return m_frame ? scaledWidth(m_frame->width, m_frame->aspectNum, m_frame->aspectDen) : 0;
}

int32_t RkVideoFrameBuffer::GetDisplayHeight() { return m_frame ? m_frame->height : 0; }

int32_t RkVideoFrameBuffer::GetFrameCallbackArg1() { return m_callbackArg1; }

int32_t RkVideoFrameBuffer::GetFrameCallbackArg2() { return m_callbackArg2; }
