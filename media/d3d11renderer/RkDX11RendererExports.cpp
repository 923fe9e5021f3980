// The entry points the core looks up by name. The capability probe and the
// decoder-profile check are not in the library yet; the core falls back where
// it finds them missing.
#include "media/core/device/RkDX11RendererExports.h"

#include <new>

#include "media/d3d11renderer/RkDX11RendererExport.h"
#include "media/d3d11renderer/RkVideoDeviceD3D11.h"
#include "media/d3d11renderer/RkWinD3D11GpuToCpuConverter.h"
#include "media/d3d11renderer/RkWindowsVideoRenderD3D11.h"

extern "C" {

RK_DX11_RENDERER_EXPORT IRkVideoDevice* CreateDevice(uint32_t window, int adapterIndex, int* hdrOutput) {
  if (hdrOutput) *hdrOutput = 0;
  auto* device = new (std::nothrow) RkVideoDeviceD3D11(window, adapterIndex);
  if (!device) return nullptr;
  if (!device->CreateDevice() || !device->CreateStates()) {
    delete device;
    return nullptr;
  }
  if (hdrOutput) *hdrOutput = device->hdrOutput();
  return device;
}

RK_DX11_RENDERER_EXPORT IRkWindowsVideoRender* CreateRender(IRkVideoDevice* device, int presentAlways) {
  // A presenter needs a device to draw with and to reset after a loss.
  if (!device) return nullptr;
  return new (std::nothrow) RkWindowsVideoRenderD3D11(device, presentAlways != 0);
}

RK_DX11_RENDERER_EXPORT IRkWindowsGpuToCpuConverter* CreateWinD3D11GpuToCpuConverter() {
  return new (std::nothrow) RkWinD3D11GpuToCpuConverter();
}
}
