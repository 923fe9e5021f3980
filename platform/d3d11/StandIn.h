// Configuration and test controls of the software Direct3D 11 stand-in: the
// machine (factory version, adapters and their outputs), failures injected
// into named calls, device removal, and what the swap chains showed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/DXGI.h"
#include "platform/d3d11/Export.h"

namespace platform::d3d11 {

struct OutputConfig {
  std::u16string deviceName = u"\\\\.\\DISPLAY1";
  RECT desktop{0, 0, 1920, 1080};
  // 12 (ST 2084, BT.2020) for a display in HDR10 mode.
  DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  bool output6 = true;  // answers IDXGIOutput6
};

// A decoder profile of an adapter and the surface formats it decodes into.
struct DecoderProfileConfig {
  com::GUID profile{};
  std::vector<DXGI_FORMAT> outputFormats;
};

struct AdapterConfig {
  // As the driver reports it; blanks around it included.
  std::u16string description = u"Vantel software adapter";
  UINT vendorId = 0x1414;
  UINT deviceId = 0x008C;
  std::vector<OutputConfig> outputs{OutputConfig{}};
  D3D_FEATURE_LEVEL maxFeatureLevel = D3D_FEATURE_LEVEL_11_1;
  // CheckFormatSupport masks that differ from defaultFormatSupport.
  std::map<DXGI_FORMAT, UINT> formatSupport;
  // Row pitch of every texture: the row rounded up to this many bytes.
  UINT pitchAlignment = 64;
  bool swapChain4 = true;  // swap chains answer IDXGISwapChain4
  // ID3D11VideoDevice's decoder profiles (none: no hardware decoding).
  std::vector<DecoderProfileConfig> decoderProfiles;
  // FeatureCaps of every video processor enumerator.
  UINT videoProcessorFeatureCaps = 0;
};

struct MachineConfig {
  bool factory2 = true;  // CreateDXGIFactory1 answers IDXGIFactory2
  std::vector<AdapterConfig> adapters{AdapterConfig{}};
};

// The default machine: IDXGIFactory2, one adapter with one SDR output.
PLATFORM_D3D11_EXPORT MachineConfig defaultMachine();
// Replaces the machine for factories and devices created from now on.
PLATFORM_D3D11_EXPORT void setMachine(MachineConfig machine);
PLATFORM_D3D11_EXPORT void resetMachine();
// The support mask of a format on an adapter without overrides.
PLATFORM_D3D11_EXPORT UINT defaultFormatSupport(DXGI_FORMAT format);

// The next `times` calls of the named operation (its method name, e.g.
// "CreateTexture2D", "Present", "Map", "D3D11CreateDevice",
// "CreateDXGIFactory1") fail with `hr`.
PLATFORM_D3D11_EXPORT void injectFailure(std::string_view call, HRESULT hr, int times = 1);
PLATFORM_D3D11_EXPORT void clearInjectedFailures();
// Consumes one injected failure of `call`, or gives S_OK.
PLATFORM_D3D11_EXPORT HRESULT takeInjectedFailure(std::string_view call);

// The device goes away: the next Present of a swap chain on it answers
// `reason` (DXGI_ERROR_DEVICE_REMOVED, _HUNG or _RESET), and from then on
// every call on the device or its objects fails.
PLATFORM_D3D11_EXPORT void removeDevice(ID3D11Device* device, HRESULT reason = DXGI_ERROR_DEVICE_REMOVED);
// Whether the device's multithread protection is on.
PLATFORM_D3D11_EXPORT bool multithreadProtected(ID3D11Device* device);
// Devices of the stand-in alive now (tests check that owners release them).
PLATFORM_D3D11_EXPORT int liveDevices();
// Whether draws may take the rasteriser's fast path (the default); with it
// off every pixel takes the general path, which gives the same pixels, so
// tests can compare the two.
PLATFORM_D3D11_EXPORT void setFastDrawing(bool enabled);

// What the swap chain on a window did last.
struct PresentRecord {
  UINT presents = 0;     // Present calls that reached the window
  UINT bufferCount = 0;  // as created or last resized
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT width = 0;  // of the back buffer
  UINT height = 0;
  // The last presented back buffer in its own format, rows of width x 4
  // bytes without padding, when that format is not the window's: a
  // B8G8R8A8 buffer shows unchanged in the window's surface, which holds it
  // (empty then, and before the first Present).
  std::vector<uint8_t> lastBuffer;
  DXGI_COLOR_SPACE_TYPE colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
  DXGI_HDR_METADATA_TYPE metadataType = DXGI_HDR_METADATA_TYPE_NONE;
  std::vector<uint8_t> metadata;  // the bytes of the last SetHDRMetaData
};
// Nothing when no swap chain was made on the window.
PLATFORM_D3D11_EXPORT std::optional<PresentRecord> presentRecord(HWND window);
PLATFORM_D3D11_EXPORT void clearPresentRecords();

}  // namespace platform::d3d11
