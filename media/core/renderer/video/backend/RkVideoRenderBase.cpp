/*
 * Runs a presenter's life under one mutex: configure stores the parameters, init builds the
 * presenter from them, writeOneFrame feeds and paints it, and unInit drops it. Whether presenter_
 * is set is the sole record of being initialised, so frames are refused before init and after
 * unInit.
 */
#include "media/core/renderer/video/backend/RkVideoRenderBase.h"

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkErrorCode.h"

// Members die in reverse order of declaration, so without this reset the presenter would outlive
// params_.
RkVideoRenderBase::~RkVideoRenderBase() { presenter_.reset(); }

int32_t RkVideoRenderBase::setInterruptCallback(IRkRendererInterruptCallback*) { return 0; }

int32_t RkVideoRenderBase::setRenderEventCallback(IRkRenderEventCallback*) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

int32_t RkVideoRenderBase::setRendererOption(int32_t, RkRendererOptionValue) { return 0; }

int32_t RkVideoRenderBase::getRendererOption(int32_t, int32_t) { return 0; }

int32_t RkVideoRenderBase::configure(RkRendererParams params) {
  std::lock_guard lock(lock_);
  params_ = std::move(params);
  return 0;
}

int32_t RkVideoRenderBase::init() {
  std::lock_guard lock(lock_);
  auto* target = static_cast<IRkVideoDevice*>(params_.target);
  // Tested before the reset below, so a null target or wrong device type leaves an earlier
  // presenter working.
  if (!target || target->GetDeviceType() != acceptedDeviceType()) return RK_ERROR_GENERAL_FAILED;
  // A second init replaces what the first one made.
  presenter_.reset();
  // Held locally until layer 0 exists; a failure here destroys the new presenter and leaves the
  // renderer uninitialised.
  std::unique_ptr<IRkWindowsVideoRender> presenter(createPresenter(target));
  if (!presenter) return RK_ERROR_GENERAL_FAILED;
  if (!presenter->CreateLayer(0)) return RK_ERROR_GENERAL_FAILED;
  presenter_ = std::move(presenter);
  return 0;
}

int32_t RkVideoRenderBase::unInit() {
  std::lock_guard lock(lock_);
  presenter_.reset();
  return 0;
}

bool RkVideoRenderBase::isInited() {
  std::lock_guard lock(lock_);
  return presenter_ != nullptr;
}

int32_t RkVideoRenderBase::flush() {
  std::lock_guard lock(lock_);
  return 0;
}

int32_t RkVideoRenderBase::writeOneFrame(RkFrame* frame) {
  std::lock_guard lock(lock_);
  if (!presenter_) return RK_ERROR_GENERAL_FAILED;
  IRkVideoLayer* layer = presenter_->GetLayer(0);
  // A frame the layer refuses is not painted.
  if (!layer || !layer->UpdateData(frame)) return RK_ERROR_GENERAL_FAILED;
  if (!presenter_->Paint()) return RK_ERROR_GENERAL_FAILED;
  return 0;
}

int32_t RkVideoRenderBase::setVideoRenderTarget(void*) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

int32_t RkVideoRenderBase::setVideoGravity(int32_t) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

int32_t RkVideoRenderBase::reserved(int32_t) { return RK_ERROR_GENERAL_NOT_SUPPORTED; }
