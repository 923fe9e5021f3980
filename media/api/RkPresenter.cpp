#include "media/api/RkPresenter.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "media/api/IRkVideoFrameBuffer.h"
#include "media/api/RkFrameOps.h"
#include "media/api/RkSdkLog.h"
#include "media/api/RkValueTranslation.h"
#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

constexpr const char16_t* kPresenterTag = u"RkPresenter";

// A value the table does not know still goes to the renderer, as 0.
int32_t lookUpOrZero(const std::map<int32_t, int32_t>& table, int32_t value) {
  const auto found = table.find(value);
  return found == table.end() ? 0 : found->second;
}

int32_t coreDisplayMode(int32_t mode) {
  static const std::map<int32_t, int32_t> table{{0, 0}, {1, 1}};
  return lookUpOrZero(table, mode);
}

int32_t coreFilterType(int32_t filterType) {
  static const std::map<int32_t, int32_t> table{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
  return lookUpOrZero(table, filterType);
}

// Copies `rows` rows of one plane. Both sides step by their own line size;
// equal line sizes go in one block. False when the source cannot hold the
// rows the picture needs (no plane, or rows shorter than the frame's, which
// at alignment 1 are exactly a row of pixels).
bool copyPlane(uint8_t* destination, int32_t destinationLineSize, const uint8_t* source, int32_t sourceLineSize,
               int32_t rows) {
  if (!source || sourceLineSize < destinationLineSize) return false;
  if (sourceLineSize == destinationLineSize) {
    std::memcpy(destination, source, static_cast<size_t>(destinationLineSize) * static_cast<size_t>(rows));
    return true;
  }
  const size_t rowBytes = static_cast<size_t>(std::min(destinationLineSize, sourceLineSize));
  for (int32_t row = 0; row < rows; ++row) {
    std::memcpy(destination + static_cast<ptrdiff_t>(row) * destinationLineSize,
                source + static_cast<ptrdiff_t>(row) * sourceLineSize, rowBytes);
  }
  return true;
}

// The buffer's picture copied into `frame` (same format and size). Planar
// 4:2:0 has three planes, the chroma ones of half the height rounded up, so
// that an odd height keeps its last chroma row; every other SDK format has one.
bool copyPicture(IRkVideoFrameBuffer& buffer, RkFrame& frame) {
  uint8_t* const* planes = buffer.GetData();
  const int32_t* lineSizes = buffer.GetLineSize();
  if (!planes || !lineSizes) return false;
  const int planeCount = frame.format == RK_PIX_FMT_YUV420P ? 3 : 1;
  for (int plane = 0; plane < planeCount; ++plane) {
    const int32_t rows = plane == 0 ? frame.height : (frame.height + 1) / 2;
    if (!copyPlane(frame.data[plane], frame.linesize[plane], planes[plane], lineSizes[plane], rows)) return false;
  }
  return true;
}

}  // namespace

bool RkPresenter::SetMode(int32_t mode) { return m_presenter && m_presenter->SetMode(coreDisplayMode(mode)); }

void RkPresenter::SetAdapter(int32_t adapter) {
  if (m_presenter) m_presenter->SetAdapter(adapter);
}

void RkPresenter::SetFPS(uint32_t fps) {
  if (m_presenter) m_presenter->SetFPS(fps);
}

bool RkPresenter::StartRenderThread() { return m_presenter && m_presenter->StartRenderThread(); }

bool RkPresenter::AddLayer(int32_t layerId) { return m_presenter && m_presenter->AddLayer(layerId); }

void RkPresenter::RemoveLayer(int32_t layerId) {
  if (m_presenter) m_presenter->RemoveLayer(layerId);
}

bool RkPresenter::ShowLayer(int32_t layerId) { return m_presenter && m_presenter->ShowLayer(layerId); }

bool RkPresenter::HideLayer(int32_t layerId) { return m_presenter && m_presenter->HideLayer(layerId); }

void RkPresenter::Resize() {
  if (m_presenter) m_presenter->Resize();
}

bool RkPresenter::RePaint() { return m_presenter && m_presenter->RePaint(); }

bool RkPresenter::SetLayerBlend(int32_t layerId, int32_t value) {
  return m_presenter && m_presenter->SetLayerBlend(layerId, value);
}

bool RkPresenter::SetLayerVideoGravity(int32_t layerId, int32_t gravity) {
  return m_presenter && m_presenter->SetLayerScaleMode(layerId, rk_lorvex::ConvertVideoGravity(gravity));
}

bool RkPresenter::SetLayerDisplayRect(int32_t layerId, const int32_t* rect) {
  return m_presenter && m_presenter->SetLayerDisplayRect(layerId, rect);
}

bool RkPresenter::SetLayerRotation(int32_t layerId, uint32_t degrees) {
  return m_presenter && m_presenter->SetLayerRotation(layerId, static_cast<int32_t>(degrees));
}

bool RkPresenter::SetLayerFilterParam0(int32_t layerId, int32_t value) {
  return m_presenter && m_presenter->SetLayerFilterParam(layerId, 0, 0, value);
}

bool RkPresenter::SetLayerFilterParam1(int32_t layerId, int32_t value) {
  return m_presenter && m_presenter->SetLayerFilterParam(layerId, 0, 1, value);
}

bool RkPresenter::SetLayerFilterParam2(int32_t layerId, int32_t value) {
  return m_presenter && m_presenter->SetLayerFilterParam(layerId, 0, 2, value);
}

bool RkPresenter::SetLayerFilterParam3(int32_t layerId, int32_t value) {
  return m_presenter && m_presenter->SetLayerFilterParam(layerId, 0, 3, value);
}

bool RkPresenter::AddLayerFilter(int32_t layerId, int32_t filterType) {
  return m_presenter && m_presenter->AddLayerFilter(layerId, coreFilterType(filterType));
}

bool RkPresenter::RemoveLayerFilter(int32_t layerId, int32_t filterType) {
  // The renderer does not say whether it removed anything.
  if (m_presenter) m_presenter->RemoveLayerFilter(layerId, coreFilterType(filterType));
  return false;
}

bool RkPresenter::SetLayerFilterParam(int32_t layerId, int32_t filterType, int32_t paramIndex, int32_t value) {
  return m_presenter && m_presenter->SetLayerFilterParam(layerId, coreFilterType(filterType), paramIndex, value);
}

bool RkPresenter::UpdateLayerData(int32_t layerId, IRkVideoFrameBuffer* buffer) {
  constexpr const char16_t* kFunction = u"RkPresenter::UpdateLayerData";
  if (!buffer || !m_presenter) return false;
  // The SDK numbers its pixel formats as the core does, so a format of the
  // SDK goes on unchanged; any other would leave planes that the copy does
  // not know about unfilled.
  const int32_t format = buffer->GetFormat();
  const int32_t width = buffer->GetWidth();
  const int32_t height = buffer->GetHeight();
  if (format == RK_PIX_FMT_NONE || rk_lorvex::ConvertCorePixelFormat(format) != format) {
    RK_SDK_LOG(ERROR, kPresenterTag, kFunction, u"layer %d: pixel format %d is not one of the SDK's", layerId, format);
    return false;
  }
  RkFrame* frame = rk_lorvex::rkFrameAllocVideo(format, width, height);
  if (!frame) {
    RK_SDK_LOG(ERROR, kPresenterTag, kFunction, u"layer %d: no frame of format %d, %dx%d", layerId, format, width,
               height);
    return false;
  }
  bool result = false;
  if (copyPicture(*buffer, *frame)) {
    // The layer takes its own reference when it keeps the frame.
    result = m_presenter->UpdateLayerData(layerId, frame);
  } else {
    RK_SDK_LOG(ERROR, kPresenterTag, kFunction, u"layer %d: the buffer's planes cannot hold a %dx%d picture", layerId,
               width, height);
  }
  rk_lorvex::rkFrameRelease(frame);
  return result;
}
