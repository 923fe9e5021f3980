// Configuration and test controls of the software Direct3D 9 stand-in: the
// fake adapters, failures injected into named calls, and device loss.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

struct VideoProcessorConfig {
  GUID guid{};
  bool yuvToRgb = true;        // reports DXVA2_VideoProcess_YUV2RGB
  bool rgbRenderTarget = true; // lists D3DFMT_A8R8G8B8 as a render target
};

// A DXVA2 decoder the adapter offers: its device GUID and the surface
// formats it decodes into.
struct DecoderDeviceConfig {
  GUID guid{};
  std::vector<D3DFORMAT> renderTargets;
};

struct AdapterConfig {
  std::string description = "Vantel software adapter";
  bool capsQueryFails = false;
  DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  DWORD pixelShaderVersion = D3DPS_VERSION(3, 0);
  bool nv12Conversion = true;  // StretchRect NV12 -> RGB
  bool p010Conversion = true;  // StretchRect P010 -> RGB
  std::vector<VideoProcessorConfig> videoProcessors;
  // Decoders of the DXVA2 decoder service; none by default, so that hardware
  // decoding is "unsupported" unless a test offers some.
  std::vector<DecoderDeviceConfig> decoderDevices;
  // Row pitch of every surface is the row rounded up to this many bytes.
  UINT pitchAlignment = 64;
};

// The default machine: one adapter with every feature and one video processor.
AdapterConfig defaultAdapter();
// Replaces the adapters of Direct3D objects created from now on.
void setAdapters(std::vector<AdapterConfig> adapters);
void resetAdapters();

// The next `times` calls of the named operation (its method name, e.g.
// "CreateTexture", "Present", "Reset", "Direct3DCreate9") fail with `hr`
// (an entry point returning a pointer returns null). Call names of the
// D3DX table and DXVA2 objects work the same way.
void injectFailure(std::string_view call, HRESULT hr, int times = 1);
void clearInjectedFailures();
// Consumes one injected failure of `call`, or gives S_OK.
HRESULT takeInjectedFailure(std::string_view call);

// The device has lost its display: Present answers D3DERR_DEVICELOST once,
// then TestCooperativeLevel answers D3DERR_DEVICENOTRESET until a Reset
// succeeds. A plain (non-Ex) device resets only after every D3DPOOL_DEFAULT
// resource it made is released.
void loseDevice(IDirect3DDevice9* device);
// Default-pool resources of the device still alive.
int liveDefaultPoolResources(IDirect3DDevice9* device);

// Whether draws may take the rasteriser's fast path (the default); with it
// off every pixel takes the general path, which gives the same pixels, so
// tests can compare the two.
void setFastDrawing(bool enabled);

// Registers "d3d9.dll", "dxva2.dll" and "d3dx9_43.dll" with the module
// stand-in (done once automatically when this library is linked in).
void registerModules();

}  // namespace platform::d3d9
