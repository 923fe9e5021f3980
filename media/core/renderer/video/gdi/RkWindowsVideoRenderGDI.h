// The GDI presenter: layers composed into a back-buffer bitmap of the
// window's size, which is then copied into the window.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/core/renderer/video/gdi/RkTextureGDI.h"
#include "media/core/renderer/video/gdi/RkVideoLayerGDI.h"

class IRkVideoDevice;

class RkWindowsVideoRenderGDI : public IRkWindowsVideoRender {
 public:
  RkWindowsVideoRenderGDI(IRkVideoDevice* videoDevice, bool presentAlways);
  ~RkWindowsVideoRenderGDI() override;

  int GetRenderType() override;
  IRkVideoLayer* CreateLayer(int index) override;
  IRkVideoLayer* GetLayer(int index) override;
  void RemoveLayer(int index) override;
  bool Paint() override;
  void Resize() override;
  bool QueryFlag(uint32_t flag) override;

 private:
  IRkVideoDevice* videoDevice_;
  std::unique_ptr<RkTextureGDI> backBuffer_;
  std::map<uint32_t, std::unique_ptr<IRkVideoLayerGDI>> layers_;
  std::mutex lock_;
  bool presentAlways_;
  bool presentStarted_ = false;
};
