/*
 * Tries one way of drawing on the window after another and returns the first device that can be
 * made, so a later kind is made only after the earlier ones have failed.
 */
#include "media/core/player/RkPlayerWorkerVideoDevice.h"

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoDeviceGDI.h"
#include "platform/window/Window.h"

std::unique_ptr<IRkVideoDevice> makeRkPlayerVideoDevice(uint32_t window) {
  if (!platform::window::IsWindow(window)) return nullptr;
  auto d3d9 = std::make_unique<RkVideoDeviceD3D9>(window, 0);
  if (d3d9->createDeviceManager()) return d3d9;
  // Destroys the failed device now rather than at return, so it is gone before another is made for
  // the same window.
  d3d9.reset();
  // The library is loaded once for the process and its entry kept, also
  // when it is missing.
  RkModuleCache& cache = rkDX11RendererModuleCache();
  if (auto create = reinterpret_cast<RkCreateDeviceFn>(cache.symbol("CreateDevice", true))) {
    int hdrOutput = 0;
    std::unique_ptr<IRkVideoDevice> d3d11(create(window, 0, &hdrOutput));
    if (d3d11) return d3d11;
  }
  return std::make_unique<RkVideoDeviceGDI>(window);
}
