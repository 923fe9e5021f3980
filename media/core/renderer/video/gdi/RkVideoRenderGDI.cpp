/*
 * Gives the shared renderer base its GDI answers: the renderer type, BGRA as the one pixel format,
 * the device type it accepts and the presenter that does the drawing.
 */
#include "media/core/renderer/video/gdi/RkVideoRenderGDI.h"

#include <new>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {
constexpr const char* kVideoRenderGDITag = "RkPlayerCore.RkVideoRenderGDI";
}

int32_t RkVideoRenderGDI::getRendererType() { return RK_VIDEO_RENDERER_GDI; }

int32_t RkVideoRenderGDI::getSupportedPixelFormats(std::vector<int32_t>* formats) {
  if (!formats) return 0;
  formats->assign({RK_PIX_FMT_BGRA});
  return 0;
}

int RkVideoRenderGDI::acceptedDeviceType() const { return RK_VIDEO_DEVICE_GDI; }

IRkWindowsVideoRender* RkVideoRenderGDI::createPresenter(IRkVideoDevice* target) {
  // The true makes the presenter copy to the window on every Paint rather than wait for layer 0 to
  // have content.
  auto* presenter = new (std::nothrow) RkWindowsVideoRenderGDI(target, true);
  if (!presenter) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoRenderGDITag, "new RkWindowsVideoRenderGDI failed");
  return presenter;
}
