#include "media/core/renderer/video/d3d11/RkVideoRenderD3D11.h"

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {
constexpr const char* kVideoRenderD3D11Tag = "RkPlayerCore.RkVideoRenderD3D11";
// The presenter presents at every paint.
constexpr int kPresentAlways = 1;
}  // namespace

int32_t RkVideoRenderD3D11::getRendererType() { return RK_VIDEO_RENDERER_D3D11; }

int32_t RkVideoRenderD3D11::getSupportedPixelFormats(std::vector<int32_t>* formats) {
  if (!formats) return 0;
  formats->assign({RK_PIX_FMT_YUV420P, RK_PIX_FMT_BGRA, RK_PIX_FMT_D3D11});
  return 0;
}

int RkVideoRenderD3D11::acceptedDeviceType() const { return RK_VIDEO_DEVICE_D3D11; }

IRkWindowsVideoRender* RkVideoRenderD3D11::createPresenter(IRkVideoDevice* target) {
  // The cache keeps a loaded library for the process and tries a failed load
  // again at the next call; its lock makes concurrent first uses safe.
  RkModuleCache& cache = rkDX11RendererModuleCache();
  if (!cache.module()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoRenderD3D11Tag, "load RkDX11Renderer.dll failed");
    return nullptr;
  }
  // A library without the entry fails here instead of calling through null;
  // the entry is looked up again next time (the library may be replaced).
  auto create = reinterpret_cast<RkCreateRenderFn>(cache.symbol("CreateRender", false));
  if (!create) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoRenderD3D11Tag, "CreateRender not found in RkDX11Renderer.dll");
    return nullptr;
  }
  IRkWindowsVideoRender* presenter = create(target, kPresentAlways);
  if (!presenter) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoRenderD3D11Tag, "CreateRender failed");
  return presenter;
}
