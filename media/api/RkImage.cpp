#include "media/api/RkImage.h"

#include "media/api/RkValueTranslation.h"
#include "media/api/RkFrameOps.h"

// The host reads the picture through GetData alone, so its rows must be tight.
RkImage::RkImage(RkFrame* frame) : m_frame(rk_lorvex::rkFrameRefTight(frame)) {}

RkImage::~RkImage() {
  rk_lorvex::rkFrameRelease(m_frame);
  m_frame = nullptr;
}

const uint8_t* RkImage::GetData() { return m_frame ? m_frame->data[0] : nullptr; }

int32_t RkImage::GetWidth() { return m_frame ? m_frame->width : 0; }

int32_t RkImage::GetHeight() { return m_frame ? m_frame->height : 0; }

int32_t RkImage::GetFormat() { return m_frame ? rk_lorvex::ConvertCorePixelFormat(m_frame->format) : -1; }
