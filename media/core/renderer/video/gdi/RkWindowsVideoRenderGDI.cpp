/*
 * Composes a stack of GDI layers in one memory bitmap and copies the result to the window in a
 * single blit. Paint runs the whole pass: it fits the back buffer to the client area, prepares and
 * draws the layers in key order, then presents. One mutex guards the layer map and the back
 * buffer, so adding, removing or invalidating layers waits for a running Paint to end.
 */
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"

#include <cstring>
#include <new>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

namespace {
constexpr const char* kWindowsVideoRenderGDITag = "RkPlayerCore.RkWindowsVideoRenderGDI";
}

RkWindowsVideoRenderGDI::RkWindowsVideoRenderGDI(IRkVideoDevice* videoDevice, bool presentAlways)
    : videoDevice_(videoDevice), presentAlways_(presentAlways) {}

RkWindowsVideoRenderGDI::~RkWindowsVideoRenderGDI() {
  layers_.clear();
  backBuffer_.reset();
}

int RkWindowsVideoRenderGDI::GetRenderType() { return RK_VIDEO_RENDERER_GDI; }

IRkVideoLayer* RkWindowsVideoRenderGDI::CreateLayer(int index) {
  std::lock_guard lock(lock_);
  // The unsigned key also sets the drawing order: Paint walks the map upwards, so a higher index
  // lies on top, and -1, stored as 4294967295, is drawn last.
  const auto key = static_cast<uint32_t>(index);
  if (layers_.count(key)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsVideoRenderGDITag, "Create layer failed, the index(%d) is existing", index);
    return nullptr;
  }
  std::unique_ptr<IRkVideoLayerGDI> layer(new (std::nothrow) RkVideoLayerGDI(videoDevice_));
  if (!layer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderGDITag, "new RkVideoLayerGDI failed, the index(%d)", index);
    return nullptr;
  }
  // The map owns the layer; the pointer handed out is good until RemoveLayer or the destructor.
  IRkVideoLayer* out = layer.get();
  layers_.emplace(key, std::move(layer));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsVideoRenderGDITag, "Create layer successful, the index(%d)", index);
  return out;
}

IRkVideoLayer* RkWindowsVideoRenderGDI::GetLayer(int index) {
  std::lock_guard lock(lock_);
  auto it = layers_.find(static_cast<uint32_t>(index));
  return it == layers_.end() ? nullptr : it->second.get();
}

void RkWindowsVideoRenderGDI::RemoveLayer(int index) {
  std::lock_guard lock(lock_);
  layers_.erase(static_cast<uint32_t>(index));
}

void RkWindowsVideoRenderGDI::Resize() {
  std::lock_guard lock(lock_);
  for (auto& [index, layer] : layers_) layer->Invalidate();
  backBuffer_.reset();
}

bool RkWindowsVideoRenderGDI::QueryFlag(uint32_t) { return false; }

bool RkWindowsVideoRenderGDI::Paint() {
  std::lock_guard lock(lock_);
  const uint32_t window = videoDevice_ ? videoDevice_->GetWindow() : 0;
  platform::window::Rect client;
  if (!platform::window::GetClientRect(window, &client)) return false;
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  const int w = client.right, h = client.bottom;
  if (!backBuffer_ || backBuffer_->width() != w || backBuffer_->height() != h) {
    backBuffer_.reset(rkCreateTextureGDI(videoDevice_, w, h));
    if (!backBuffer_) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderGDITag, "new RkTextureGDI failed");
      return false;
    }
  }
  // The back buffer starts black; the first layer clears it, only where its
  // own opaque picture will not lie.
  bool cleared = false;
  for (auto& [index, layer] : layers_) {
    layer->Prepare();
    if (cleared) {
      layer->Paint(backBuffer_.get());
    } else {
      layer->PaintOnBlack(backBuffer_.get());
      cleared = true;
    }
  }
  // With no layers nothing has cleared the bitmap, and a reused one would still hold the previous
  // picture.
  if (!cleared) std::memset(backBuffer_->bits(), 0, size_t(backBuffer_->stride()) * h);
  if (presentAlways_ || presentStarted_) {
    platform::gdi::HDC dc = platform::gdi::GetDC(window);
    if (dc) {
      platform::gdi::BitBlt(dc, 0, 0, w, h, backBuffer_->dc(), 0, 0, platform::gdi::SRCCOPY);
      platform::gdi::ReleaseDC(window, dc);
    }
  } else {
    // The Paint that first finds content on layer 0 just sets the flag; copying to the window
    // starts with the next one.
    auto it = layers_.find(0);
    if (it != layers_.end() && it->second->HasContent()) presentStarted_ = true;
  }
  return true;
}
