// A GDI layer: its newest frame is copied into a DIB section when the
// presenter prepares it (converted to BGRA with swscale when needed),
// filtered, rotated into a copy when the angle asks for it, and stretched
// into the presenter's back buffer at the layout rectangle.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/gdi/IRkFilterGDI.h"
#include "media/core/renderer/video/gdi/RkTextureGDI.h"

class IRkVideoDevice;
struct SwsContext;

class IRkVideoLayerGDI : public IRkVideoLayer {
 public:
  virtual bool Paint(RkTextureGDI* backBuffer) = 0;
  // Paint into a back buffer that is to be black first, as the first layer
  // of a frame is: what the paint covers with opaque pixels is not cleared
  // only to be written again. The back buffer ends as a clear then Paint
  // would leave it.
  virtual bool PaintOnBlack(RkTextureGDI* backBuffer);
};

class RkVideoLayerGDI : public IRkVideoLayerGDI {
 public:
  explicit RkVideoLayerGDI(IRkVideoDevice* videoDevice);
  ~RkVideoLayerGDI() override;

  void SetBlend(bool blend) override { blend_ = blend; }
  void SetScaleMode(RkScaleMode mode) override;
  void SetDisplayRect(const int32_t* rect) override;
  void SetRotation(uint32_t degrees) override;
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  bool AddFilter(int type) override;
  void RemoveFilter(int type) override;
  bool SetFilterParam(int type, int param, int value) override;
  bool UpdateData(RkFrame* frame) override;
  bool Prepare() override;
  bool HasContent() override { return hasContent_; }
  void Invalidate() override;
  // Nothing to lose or reset on GDI.
  void DeviceLost() override {}
  void DeviceReset() override {}
  bool Paint(RkTextureGDI* backBuffer) override;
  bool PaintOnBlack(RkTextureGDI* backBuffer) override;

 private:
  bool PaintLocked(RkTextureGDI* backBuffer, bool clearFirst);
  bool CopyData(RkFrame* frame);
  RkTextureGDI* CurrentPicture();
  void Relayout(int width, int height, int64_t displayWidth, uint32_t angle);
  void FillRotated(const RkTextureGDI& source, uint32_t angle);
  void FreeSws();

  IRkVideoDevice* videoDevice_;
  int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  RkFrame* pendingFrame_ = nullptr;
  std::unique_ptr<RkTextureGDI> texture_;
  std::unique_ptr<RkTextureGDI> rotatedTexture_;
  std::atomic<bool> blend_{false};
  std::optional<std::array<int32_t, 4>> displayRect_;
  RkScaleMode scaleMode_ = RK_SCALE_MODE_ASPECT_FIT;
  uint32_t rotation_ = 0;
  bool dirty_ = true;
  std::atomic<bool> visible_{true};
  int layoutWidth_ = 0;
  int layoutHeight_ = 0;
  std::unique_ptr<IRkFilterGDI> filters_[kRkVideoFilterSlots];
  std::mutex lock_;
  SwsContext* sws_ = nullptr;
  int swsFormat_ = -1, swsWidth_ = 0, swsHeight_ = 0;
  std::atomic<bool> hasContent_{false};
};
