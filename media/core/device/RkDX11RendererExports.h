// The entry points of the Direct3D 11 renderer library ("RkDX11Renderer.dll"),
// shared by the library that defines them and the core, which never links it:
// the core loads the library at run time and looks each entry up by name.
#pragma once

#include <cstdint>

class IRkVideoDevice;
class IRkWindowsVideoRender;
class IRkWindowsGpuToCpuConverter;
class IRkCapabilityD3D;
struct ID3D11VideoDevice;

inline constexpr const char* kRkDX11RendererModule = "RkDX11Renderer.dll";

extern "C" {
// True when the video device offers a decoder profile of the library's mode
// table for the stream and decodes it into the needed surface format.
bool CheckSupport(::ID3D11VideoDevice* videoDevice, int codecId, int hwaccelFlags, int profile, int pixelFormat);
// A new capability probe without a device yet, or null.
IRkCapabilityD3D* CreateCapabilityD3D11();
// A new Direct3D 11 video device for the window, or null; `hdrOutput` is set
// to 1 when an output of that adapter is in HDR10 mode, else 0.
IRkVideoDevice* CreateDevice(uint32_t window, int adapterIndex, int* hdrOutput);
// A new Direct3D 11 presenter on a device that this library made.
IRkWindowsVideoRender* CreateRender(IRkVideoDevice* device, int presentAlways);
// A new converter that reads Direct3D 11 frames back into memory.
IRkWindowsGpuToCpuConverter* CreateWinD3D11GpuToCpuConverter();
}

using RkCheckSupportFn = decltype(&CheckSupport);
using RkCreateCapabilityD3D11Fn = decltype(&CreateCapabilityD3D11);
using RkCreateDeviceFn = decltype(&CreateDevice);
using RkCreateRenderFn = decltype(&CreateRender);
using RkCreateWinD3D11GpuToCpuConverterFn = decltype(&CreateWinD3D11GpuToCpuConverter);
