// A Direct3D 9 layer: converts its newest frame into a texture when the
// presenter prepares it, runs its filters and draws the picture laid out in
// the window.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <array>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/d3d9/IRkConvertD3D9.h"
#include "media/core/renderer/video/d3d9/IRkFilterD3D9.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"
#include "platform/d3d9/D3D9.h"

class IRkVideoDevice;

// Public methods take lock_ themselves, apart from those that only touch an atomic. The private
// ones expect it to be held already and must not lock it again, as std::mutex is not recursive.
class RkVideoLayerD3D9 : public IRkVideoLayerD3D9 {
 public:
  explicit RkVideoLayerD3D9(IRkVideoDevice* videoDevice);
  ~RkVideoLayerD3D9() override;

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
  // Becomes true with the first converted frame and stays so, even while hidden or after a device
  // loss.
  bool HasContent() override { return hasContent_; }
  void Invalidate() override;
  void DeviceLost() override;
  void DeviceReset() override;
  bool Paint() override;

 private:
  bool FrameToTexture(RkFrame* frame);
  bool CreateConvert(int format);
  RkTextureD3D9* CurrentPicture();
  bool CheckVertexBuffer(RkTextureD3D9* picture);
  bool UpdateVertexBuffer(int64_t width, int64_t height, uint32_t angle);
  bool Draw(RkTextureD3D9* picture);
  void ReleasePending();

  // Not owned. It is used long after construction, for new textures, the window size and
  // DeviceReset, so it must outlive the layer.
  IRkVideoDevice* videoDevice_;
  platform::d3d9::IDirect3DDevice9* device_ = nullptr;
  platform::d3d9::IDirect3DVertexBuffer9* vertexBuffer_ = nullptr;
  RkFrame* pendingFrame_ = nullptr;
  std::unique_ptr<RkTextureD3D9> texture_;
  std::unique_ptr<IRkConvertD3D9> converter_;
  std::atomic<bool> blend_{false};
  std::optional<std::array<int32_t, 4>> displayRect_;
  RkScaleMode scaleMode_ = RK_SCALE_MODE_ASPECT_FIT;
  uint32_t rotation_ = 0;
  // Starts true and is set by each layout change; cleared once the vertex buffer matches the
  // layout.
  bool dirty_ = true;
  std::atomic<bool> visible_{true};
  // Picture size the vertex buffer was last filled for; a different size forces a refill without
  // dirty_.
  int layoutWidth_ = 0;
  int layoutHeight_ = 0;
  // The index is the filter type and also the order of processing; null marks a type not added.
  std::unique_ptr<IRkFilterD3D9> filters_[kRkVideoFilterSlots];
  std::mutex lock_;
  std::atomic<bool> hasContent_{false};
};
