// The entry points the core looks up by name.
#include "media/core/device/RkDX11RendererExports.h"

#include <new>

#include "media/d3d11renderer/RkCapabilityD3D11.h"
#include "media/d3d11renderer/RkDX11RendererExport.h"
#include "media/d3d11renderer/RkDxvaModeTable.h"
#include "media/d3d11renderer/RkVideoDeviceD3D11.h"
#include "media/d3d11renderer/RkWinD3D11GpuToCpuConverter.h"
#include "media/d3d11renderer/RkWindowsVideoRenderD3D11.h"

extern "C" {

// The core passes the video device of its decoder's device under the opaque
// name its header gives it.
RK_DX11_RENDERER_EXPORT bool CheckSupport(::ID3D11VideoDevice* videoDevice, int codecId, int hwaccelFlags, int profile,
                                          int pixelFormat) {
  return rkCheckDecoderSupport(reinterpret_cast<platform::d3d11::ID3D11VideoDevice*>(videoDevice), codecId,
                               hwaccelFlags, profile, pixelFormat);
}

RK_DX11_RENDERER_EXPORT IRkCapabilityD3D* CreateCapabilityD3D11() { return new (std::nothrow) RkCapabilityD3D11(); }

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
