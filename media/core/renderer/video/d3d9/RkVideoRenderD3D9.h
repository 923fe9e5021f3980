// The Direct3D 9 video renderer (type 105).
#pragma once

#include "media/core/renderer/video/backend/RkVideoRenderBase.h"

// Overrides just the points where Direct3D 9 matters; the rest of the renderer comes from
// RkVideoRenderBase.
class RkVideoRenderD3D9 : public RkVideoRenderBase {
 public:
  int32_t getRendererType() override;
  // 0, 28, 53.
  int32_t getSupportedPixelFormats(std::vector<int32_t>* formats) override;

 protected:
  int acceptedDeviceType() const override;
  IRkWindowsVideoRender* createPresenter(IRkVideoDevice* target) override;
};
