/*
 * Draws video frames into a GDI back buffer in two stages. UpdateData keeps a reference to the
 * newest frame; Prepare converts it into the layer's own BGRA texture and runs the filters; Paint
 * or PaintOnBlack rotates the result if needed and stretches or blends it into the layout box. The
 * box is cached and recomputed when a setter or Invalidate marks it dirty or the picture's size
 * changes. The public calls defined here take lock_, while the private helpers expect it to be
 * held.
 */
#include "media/core/renderer/video/gdi/RkVideoLayerGDI.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/core/renderer/video/backend/RkDisplayLayout.h"
#include "media/core/renderer/video/gdi/RkFilterGDIColor.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkFFmpegWrapperUtils.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"

using namespace platform::gdi;

namespace {
constexpr const char* kVideoLayerGDITag = "RkPlayerCore.RkVideoLayerGDI";
// Must come before any use of a caller's type as an index into filters_.
bool videoLayerGDIValidFilterType(int type) { return type >= 0 && type < kRkVideoFilterSlots; }

// Clears the back buffer's rows, leaving out the columns [left, right) of
// rows [top, bottom) (clipped to the buffer; an empty box leaves out nothing).
void clearAround(RkTextureGDI* backBuffer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int w = backBuffer->width(), h = backBuffer->height();
  const size_t stride = size_t(backBuffer->stride());
  uint8_t* bits = backBuffer->bits();
  // Clamping comes first because the box may reach outside the buffer: -389 to 1388 on a width of
  // 1000 becomes 0 to 1000, which leaves no side columns to clear.
  const int l = std::clamp(left, 0, w), r = std::clamp(right, 0, w);
  const int t = std::clamp(top, 0, h), b = std::clamp(bottom, 0, h);
  if (l >= r || t >= b) {
    std::memset(bits, 0, stride * h);
    return;
  }
  std::memset(bits, 0, stride * t);
  for (int y = t; y < b; ++y) {
    uint8_t* row = bits + stride * y;
    std::memset(row, 0, size_t(l) * 4);
    std::memset(row + size_t(r) * 4, 0, size_t(w - r) * 4);
  }
  std::memset(bits + stride * b, 0, stride * (h - b));
}
}  // namespace

RkVideoLayerGDI::RkVideoLayerGDI(IRkVideoDevice* videoDevice) : videoDevice_(videoDevice) {}

RkVideoLayerGDI::~RkVideoLayerGDI() {
  if (pendingFrame_) rkFrameFree(&pendingFrame_);
  for (auto& f : filters_) f.reset();
  FreeSws();
}

void RkVideoLayerGDI::FreeSws() {
  if (sws_) sws_freeContext(sws_);
  sws_ = nullptr;
  // No frame format is expected to match -1, so the next conversion builds a new context.
  swsFormat_ = -1;
}

void RkVideoLayerGDI::SetScaleMode(RkScaleMode mode) {
  std::lock_guard lock(lock_);
  scaleMode_ = mode;
  dirty_ = true;
}

void RkVideoLayerGDI::SetDisplayRect(const int32_t* rect) {
  std::lock_guard lock(lock_);
  if (rect) {
    displayRect_ = std::array<int32_t, 4>{rect[0], rect[1], rect[2], rect[3]};
  } else {
    displayRect_.reset();
  }
  dirty_ = true;
}

void RkVideoLayerGDI::SetRotation(uint32_t degrees) {
  std::lock_guard lock(lock_);
  rotation_ = degrees;
  dirty_ = true;
}

void RkVideoLayerGDI::Invalidate() {
  std::lock_guard lock(lock_);
  // The window's size is read only during a new layout, so a resize has to be announced here to
  // take effect.
  dirty_ = true;
}

bool RkVideoLayerGDI::AddFilter(int type) {
  std::lock_guard lock(lock_);
  if (videoLayerGDIValidFilterType(type) && filters_[type]) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerGDITag, "Create Filter failed, the type(%d) is existing", type);
    return false;
  }
  // Only the colour filter exists for this layer; any other type falls through to the failure
  // below.
  if (type == kRkVideoFilterColor) {
    filters_[type].reset(new (std::nothrow) RkFilterGDIColor(videoDevice_));
    if (filters_[type]) return true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerGDITag, "new filter failed, type : %d", type);
  return false;
}

void RkVideoLayerGDI::RemoveFilter(int type) {
  std::lock_guard lock(lock_);
  if (videoLayerGDIValidFilterType(type)) filters_[type].reset();
}

bool RkVideoLayerGDI::SetFilterParam(int type, int param, int value) {
  std::lock_guard lock(lock_);
  if (!videoLayerGDIValidFilterType(type) || !filters_[type]) return false;
  return filters_[type]->SetParam(param, value);
}

bool RkVideoLayerGDI::UpdateData(RkFrame* frame) {
  std::lock_guard lock(lock_);
  // A frame that was never prepared is dropped in favour of the new one. A null frame also drops
  // it, but the picture already converted stays in texture_.
  if (pendingFrame_) rkFrameFree(&pendingFrame_);
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerGDITag, "UpdateData failed");
    return false;
  }
  pendingFrame_ = rkFrameRef(frame);
  return true;
}

bool RkVideoLayerGDI::Prepare() {
  std::lock_guard lock(lock_);
  if (pendingFrame_) {
    RkFrame* frame = pendingFrame_;
    // The texture follows the frame's coded size; sample aspect and rotation matter only when
    // painting.
    if (!texture_ || texture_->width() != frame->width || texture_->height() != frame->height) {
      FreeSws();
      texture_.reset(rkCreateTextureGDI(videoDevice_, frame->width, frame->height));
      if (!texture_) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerGDITag, "new RkTextureGDI failed");
        return false;
      }
    }
    if (frame->format == RK_PIX_FMT_DXVA2_VLD || frame->format == RK_PIX_FMT_D3D11) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerGDITag, "gdi render not support hw format");
      return false;
    }
    // The frame is released only after a successful copy. On failure it stays pending, so the next
    // Prepare tries it again unless UpdateData has replaced it.
    if (!CopyData(frame)) return false;
    texture_->setRotation(frame->rotation);
    texture_->setAspect(frame->aspectNum, frame->aspectDen);
    rkFrameFree(&pendingFrame_);
    hasContent_ = true;
  }
  // Having no picture yet is not a failure here, whereas painting a visible layer in that state
  // is.
  if (!texture_) return true;
  RkTextureGDI* picture = texture_.get();
  // Filters run on every call, even without a new frame, so a changed parameter shows on a still
  // picture. They form a chain in slot order, each reading the output of the one before.
  for (auto& filter : filters_) {
    if (!filter) continue;
    if (!filter->Process(picture)) return false;
    RkTextureGDI* output = filter->GetOutputTexture();
    // Filters write pixels only, so rotation and aspect are handed along for Paint to find on the
    // last picture.
    output->setRotation(picture->rotation());
    output->setAspect(picture->aspectNum(), picture->aspectDen());
    picture = output;
  }
  return true;
}

bool RkVideoLayerGDI::CopyData(RkFrame* frame) {
  const int w = frame->width, h = frame->height;
  uint8_t* dst = texture_->bits();
  const int stride = texture_->stride();
  if (frame->format == RK_PIX_FMT_BGRA) {
    if (!frame->data[0]) return false;
    if (frame->linesize[0] == stride) {
      std::memcpy(dst, frame->data[0], size_t(stride) * h);
    } else {
      // Rows are copied singly when the frame's pitch differs from the texture's; the signed
      // offset also allows a negative linesize.
      for (int y = 0; y < h; ++y)
        std::memcpy(dst + size_t(y) * stride, frame->data[0] + ptrdiff_t(y) * frame->linesize[0], size_t(stride));
    }
    return true;
  }
  // The context is tied to one format and size and is reused while both stay the same. Source and
  // destination sizes are equal, so it converts the format without scaling.
  if (!sws_ || swsFormat_ != frame->format || swsWidth_ != w || swsHeight_ != h) {
    FreeSws();
    const int avFormat = RkFFmpegWrapperUtils::RkPixelFormatToAVPixelFormat(frame->format);
    // An unknown format leaves sws_ null and is reported as a failure below.
    if (avFormat >= 0)
      sws_ = sws_getContext(w, h, static_cast<AVPixelFormat>(avFormat), w, h, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                            nullptr, nullptr);
    if (!sws_) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerGDITag, "sws_getContext failed");
      return false;
    }
    swsFormat_ = frame->format;
    swsWidth_ = w;
    swsHeight_ = h;
  }
  uint8_t* dstPlanes[4] = {dst, nullptr, nullptr, nullptr};
  int dstStrides[4] = {stride, 0, 0, 0};
  const int rows = sws_scale(sws_, frame->data, frame->linesize, 0, h, dstPlanes, dstStrides);
  // Negative error codes from sws_scale are caught by this test as well.
  if (rows < h) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerGDITag, "sws_scale failed");
    return false;
  }
  return true;
}

RkTextureGDI* RkVideoLayerGDI::CurrentPicture() {
  // Searches backwards for the end of the filter chain. A filter added since the last Prepare has
  // no output yet and is passed over.
  for (int type = kRkVideoFilterSlots - 1; type >= 0; --type)
    if (filters_[type] && filters_[type]->GetOutputTexture()) return filters_[type]->GetOutputTexture();
  return texture_.get();
}

void RkVideoLayerGDI::Relayout(int width, int height, int64_t displayWidth, uint32_t angle) {
  rotatedTexture_.reset();
  int64_t sw = displayWidth, sh = height;
  // If the rotated copy cannot be created, sides and layout stay unrotated and Paint draws the
  // picture upright. Angles that are not quarter turns are drawn that way too.
  if (angle == 90 || angle == 270) {
    rotatedTexture_.reset(rkCreateTextureGDI(videoDevice_, height, width));
    if (rotatedTexture_) {
      // The picture turns on its side: its height becomes the displayed width.
      sw = height;
      sh = displayWidth;
    }
  } else if (angle == 180) {
    rotatedTexture_.reset(rkCreateTextureGDI(videoDevice_, width, height));
  }
  int64_t cw = 0, ch = 0;
  if (!displayRect_) {
    platform::window::Rect client;
    if (platform::window::GetClientRect(videoDevice_->GetWindow(), &client)) {
      cw = client.right;
      ch = client.bottom;
    }
  }
  const RkDisplayRect r =
      rkComputeDisplayRect(displayRect_ ? displayRect_->data() : nullptr, scaleMode_, cw, ch, sw, sh);
  // Stored as edges, with right and bottom exclusive.
  left_ = static_cast<int32_t>(r.x);
  top_ = static_cast<int32_t>(r.y);
  right_ = static_cast<int32_t>(r.x + r.width);
  bottom_ = static_cast<int32_t>(r.y + r.height);
}

// Turns the picture clockwise into rotatedTexture_. Both textures have rows without padding, so
// pixels can be indexed as 32-bit values. With the rows a b c and d e f, 90 degrees gives d a, e
// b, f c, and 270 gives c f, b e, a d.
void RkVideoLayerGDI::FillRotated(const RkTextureGDI& source, uint32_t angle) {
  const int W = source.width(), H = source.height();
  const auto* s = reinterpret_cast<const uint32_t*>(source.bits());
  auto* r = reinterpret_cast<uint32_t*>(rotatedTexture_->bits());
  // The rotated copy was made for the picture size of the last layout.
  if (angle == 180) {
    if (rotatedTexture_->width() != W || rotatedTexture_->height() != H) return;
    for (int i = 0; i < H; ++i)
      for (int j = 0; j < W; ++j) r[size_t(i) * W + j] = s[size_t(H - 1 - i) * W + (W - 1 - j)];
    return;
  }
  if (rotatedTexture_->width() != H || rotatedTexture_->height() != W) return;
  if (angle == 90) {
    for (int i = 0; i < W; ++i)
      for (int j = 0; j < H; ++j) r[size_t(i) * H + j] = s[size_t(H - 1 - j) * W + i];
  } else if (angle == 270) {
    for (int i = 0; i < W; ++i)
      for (int j = 0; j < H; ++j) r[size_t(i) * H + j] = s[size_t(j) * W + (W - 1 - i)];
  }
}

// The general form clears the whole buffer first; RkVideoLayerGDI overrides it to skip the pixels
// its picture will cover.
bool IRkVideoLayerGDI::PaintOnBlack(RkTextureGDI* backBuffer) {
  if (backBuffer) std::memset(backBuffer->bits(), 0, size_t(backBuffer->stride()) * backBuffer->height());
  return Paint(backBuffer);
}

bool RkVideoLayerGDI::Paint(RkTextureGDI* backBuffer) {
  std::lock_guard lock(lock_);
  return PaintLocked(backBuffer, false);
}

bool RkVideoLayerGDI::PaintOnBlack(RkTextureGDI* backBuffer) {
  std::lock_guard lock(lock_);
  return PaintLocked(backBuffer, true);
}

// With clearFirst the buffer must end up black wherever the picture does not reach, so a hidden or
// empty layer clears it before returning.
bool RkVideoLayerGDI::PaintLocked(RkTextureGDI* backBuffer, bool clearFirst) {
  const bool visible = visible_;
  if (clearFirst && backBuffer && (!visible || !texture_)) clearAround(backBuffer, 0, 0, 0, 0);
  if (!visible) return true;
  if (!texture_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerGDITag, "Paint failed, nullptr == texture_");
    return false;
  }
  if (!backBuffer) return false;
  RkTextureGDI* picture = CurrentPicture();
  int W = picture->width(), H = picture->height();
  // The aspect stretches the width only: 720 at 4:3 becomes 960. A numerator or denominator below
  // 1 counts as square pixels.
  int64_t displayWidth = W;
  if (picture->aspectNum() >= 1 && picture->aspectDen() >= 1)
    displayWidth = int64_t{W} * picture->aspectNum() / picture->aspectDen();
  // A frame at 270 on a layer at 180 makes 450, which is drawn as 90.
  const uint32_t angle = (rotation_ + static_cast<uint32_t>(picture->rotation())) % 360u;
  if (dirty_ || W != layoutWidth_ || H != layoutHeight_) {
    Relayout(W, H, displayWidth, angle);
    layoutWidth_ = W;
    layoutHeight_ = H;
    dirty_ = false;
  }
  HDC source = picture->dc();
  if (rotatedTexture_) {
    // The copy is refilled on every paint, since the picture may have changed while the layout
    // stayed the same.
    FillRotated(*picture, angle);
    source = rotatedTexture_->dc();
    W = rotatedTexture_->width();
    H = rotatedTexture_->height();
  }
  const int dw = right_ - left_, dh = bottom_ - top_;
  // An opaque stretch overwrites its whole box, so clearing the surroundings is enough.
  if (clearFirst) {
    // A blend reads what lies beneath; a stretch of an empty box draws nothing.
    if (blend_ || dw < 1 || dh < 1)
      clearAround(backBuffer, 0, 0, 0, 0);
    else
      clearAround(backBuffer, left_, top_, right_, bottom_);
  }
  if (blend_) {
    // A constant alpha of 255 leaves the mix to each pixel's own alpha.
    BLENDFUNCTION fn{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    GdiAlphaBlend(backBuffer->dc(), left_, top_, dw, dh, source, 0, 0, W, H, fn);
  } else {
    StretchBlt(backBuffer->dc(), left_, top_, dw, dh, source, 0, 0, W, H, SRCCOPY);
  }
  return true;
}
