/*
 * Supplies the Direct3D 9 choices of the video renderer: its type, its listed pixel formats, the
 * device it accepts and the presenter it creates.
 */
#include "media/core/renderer/video/d3d9/RkVideoRenderD3D9.h"

#include <new>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {
constexpr const char* kVideoRenderD3D9Tag = "RkPlayerCore.RkVideoRenderD3D9";
}

int32_t RkVideoRenderD3D9::getRendererType() { return RK_VIDEO_RENDERER_D3D9; }

int32_t RkVideoRenderD3D9::getSupportedPixelFormats(std::vector<int32_t>* formats) {
  // The result is 0 with or without a list, so it does not tell whether anything was written.
  if (!formats) return 0;
  formats->assign({RK_PIX_FMT_YUV420P, RK_PIX_FMT_BGRA, RK_PIX_FMT_DXVA2_VLD});
  return 0;
}

int RkVideoRenderD3D9::acceptedDeviceType() const { return RK_VIDEO_DEVICE_D3D9; }

IRkWindowsVideoRender* RkVideoRenderD3D9::createPresenter(IRkVideoDevice* target) {
  // The true argument makes the presenter present from its first paint on, without waiting for
  // layer 0 to have content.
  auto* presenter = new (std::nothrow) RkWindowsVideoRenderD3D9(target, true);
  if (!presenter) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoRenderD3D9Tag, "new RkWindowsVideoRenderD3D9 failed");
  return presenter;
}
