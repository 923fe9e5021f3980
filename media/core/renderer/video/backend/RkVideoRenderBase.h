// The body every Windows video renderer shares: one presenter bound to the
// render target device, layer 0 in it, and each frame handed to that layer
// and painted at once. Implementations differ in the device type they accept,
// the presenter they make and the pixel formats they take.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "media/core/renderer/IRkVideoRenderer.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"

class IRkVideoDevice;

class RkVideoRenderBase : public IRkVideoRenderer {
 public:
  ~RkVideoRenderBase() override;

  int32_t setInterruptCallback(IRkRendererInterruptCallback* callback) override;
  int32_t setRenderEventCallback(IRkRenderEventCallback* callback) override;
  int32_t setRendererOption(int32_t key, RkRendererOptionValue value) override;
  int32_t getRendererOption(int32_t key, int32_t argument) override;
  // A new target takes effect at the next init.
  int32_t configure(RkRendererParams params) override;
  int32_t init() override;
  int32_t unInit() override;
  bool isInited() override;
  int32_t flush() override;
  int32_t writeOneFrame(RkFrame* frame) override;
  // The target comes through configure and layer 0 keeps scale mode 0.
  int32_t setVideoRenderTarget(void* target) override;
  int32_t setVideoGravity(int32_t scaleMode) override;
  int32_t reserved(int32_t argument) override;

 protected:
  // The device type this renderer draws on (RkVideoDeviceType).
  virtual int acceptedDeviceType() const = 0;
  // A presenter on the target, or null after logging why. Runs under the lock.
  virtual IRkWindowsVideoRender* createPresenter(IRkVideoDevice* target) = 0;

 private:
  std::unique_ptr<IRkWindowsVideoRender> presenter_;
  RkRendererParams params_;
  std::mutex lock_;
};
