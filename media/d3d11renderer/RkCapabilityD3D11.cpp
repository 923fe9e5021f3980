/*
 * Creates a Direct3D 11 device on the default hardware adapter and derives from it the decode
 * caps, the HDR caps and the adapter's description. TryResetDevice drives everything: it makes the
 * device, then probes the decoder profiles, then the displays and formats, and the getters return
 * what the last probe stored. The lock covers the window, the HDR caps and the description, and is
 * held only for short copies, not while DXGI or the driver is being asked. A window given to
 * SetWindow therefore affects the HDR caps from the next TryResetDevice on.
 */
#include "media/d3d11renderer/RkCapabilityD3D11.h"

#include <algorithm>

#include "media/core/utils/RkErrorCode.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkDxvaModeTable.h"
#include "media/d3d11renderer/RkRendererLog.h"
#include "platform/d3d11/D3D11Video.h"
#include "platform/d3d11/DXGI.h"
#include "platform/window/Window.h"

using namespace platform::d3d11;

namespace {

constexpr const char* kCapabilityD3D11Tag = "RkCapabilityD3D11";
constexpr int kCapabilityD3D11Type = 3;
// The HDR answer is built by OR: 8 alone, 8 | 1 = 9 on an HDR10 display, 8 | 4 = 12 with the Intel
// processor, 13 with both.
constexpr int kHdrCapsBase = 8;
constexpr int kHdrCapsHdr10Display = 1;
constexpr int kHdrCapsIntelProcessor = 4;
constexpr UINT kIntelVendorId = 0x8086;
constexpr UINT kKnownVendors[] = {0x1002, 0x10DE, 0x1106, 0x8086, 0x5333, 0x4D4F4351};
// R10G10B10A2: 2D textures, render targets, blending, display; P010: 2D
// textures and render targets.
constexpr UINT kRgb10a2Usage = 0x8C020;
constexpr UINT kP010Usage = 0x4020;

// Stops at the first NUL or at the capacity, so a full array without a terminator is not overrun.
// Only spaces are trimmed: two spaces, "Card A" and two more give first = 2, last = 7 and a
// substring of 6 characters. A text of blanks gives an empty string.
std::u16string trimBlanks(const char16_t* text, size_t capacity) {
  std::u16string s(text, std::find(text, text + capacity, u'\0'));
  const size_t first = s.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const size_t last = s.find_last_not_of(u' ');
  return s.substr(first, last - first + 1);
}

// Widening to 64 bits before the subtraction keeps extreme coordinates from overflowing. A
// 1920x1080 output at the origin and a window from (1800, 100) to (2000, 300) share 120 * 200 =
// 24000. Both signs are tested because two negative extents would multiply to a positive area.
int64_t overlapArea(const RECT& a, const RECT& b) {
  const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w < 0 || h < 0 ? 0 : w * h;
}

}  // namespace

RkCapabilityD3D11::~RkCapabilityD3D11() {
  m_context.reset();
  m_device.reset();
}

int RkCapabilityD3D11::GetCapabilityType() { return kCapabilityD3D11Type; }

int RkCapabilityD3D11::GetDecodeCaps() { return m_decodeCaps; }

int RkCapabilityD3D11::GetHdrCaps() {
  std::lock_guard lock(m_lock);
  return m_hdrCaps;
}

std::u16string RkCapabilityD3D11::GetAdapterInfo() {
  std::lock_guard lock(m_lock);
  return m_adapterDescription;
}

void RkCapabilityD3D11::SetWindow(uint32_t window) {
  std::lock_guard lock(m_lock);
  m_window = window;
}

int RkCapabilityD3D11::TryResetDevice() {
  // Direct3D 11 may put off destroying objects, so the old context's bindings are cleared and its
  // queue flushed before the last references go.
  if (m_context) {
    m_context->ClearState();
    m_context->Flush();
  }
  m_context.reset();
  m_device.reset();
  const int result = createDevices();
  if (result != 0) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "CreateDevices failed: qr = %d", result);
    return result;
  }
  // Both checks rely on createDevices having succeeded: they query m_device, and the HDR check
  // also reads m_vendorId.
  checkHardwareDecoding();
  checkHdrCapabilities();
  return 0;
}

int RkCapabilityD3D11::createDevices() {
  // The only level asked for, so an adapter that cannot offer 11.1 fails creation instead of
  // getting a lower level.
  const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_1;
  D3D_FEATURE_LEVEL level = wanted;
  // The video support flag is requested because both checks later query this device for
  // ID3D11VideoDevice.
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, &wanted,
                                 1, D3D11_SDK_VERSION, m_device.put(), &level, m_context.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "D3D11CreateDevice failed: hr = 0x%.8X",
                    rkHresultBits(hr));
    m_context.reset();
    m_device.reset();
    return -1;
  }
  m_featureLevel = static_cast<int>(level);
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "FeatureLevel: %d", m_featureLevel);
  // Multithread protection is optional here: a device without the interface is still used.
  // IDXGIDevice below is required, as it is the way to the adapter.
  RkComPtr<ID3D10Multithread> multithread;
  if (SUCCEEDED(m_device->QueryInterface(IID_ID3D10Multithread, multithread.putVoid())))
    multithread->SetMultithreadProtected(1);
  RkComPtr<IDXGIDevice> dxgiDevice;
  if (FAILED(m_device->QueryInterface(IID_IDXGIDevice, dxgiDevice.putVoid()))) return -1;
  RkComPtr<IDXGIAdapter> adapter;
  // Going from the device to its adapter makes the description and vendor those of the adapter the
  // device really runs on.
  hr = dxgiDevice->GetAdapter(adapter.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "GetAdapter failed: hr = 0x%.8X", rkHresultBits(hr));
    return RK_ERROR_GENERAL_FAILED;
  }
  RkComPtr<IDXGIAdapter1> adapter1;
  DXGI_ADAPTER_DESC1 desc{};
  if (FAILED(adapter->QueryInterface(IID_IDXGIAdapter1, adapter1.putVoid())) || FAILED(adapter1->GetDesc1(&desc)))
    return RK_ERROR_GENERAL_FAILED;
  {
    std::lock_guard lock(m_lock);
    m_adapterDescription = trimBlanks(desc.Description, std::size(desc.Description));
  }
  const bool known =
      std::find(std::begin(kKnownVendors), std::end(kKnownVendors), desc.VendorId) != std::end(kKnownVendors);
  // A vendor outside the list is stored as 0, which can never match the Intel test in
  // checkHdrCapabilities. The log line below still shows the real id.
  m_vendorId = known ? static_cast<int>(desc.VendorId) : 0;
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "Adapter vendor 0x%X, device 0x%X", desc.VendorId,
                  desc.DeviceId);
  return 0;
}

void RkCapabilityD3D11::checkHardwareDecoding() {
  if (!m_device) return;
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "Check hardware decoding capabilities...");
  RkComPtr<ID3D11VideoDevice> videoDevice;
  if (FAILED(m_device->QueryInterface(IID_ID3D11VideoDevice, videoDevice.putVoid()))) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "QueryInterface ID3D11VideoDevice failed!");
    return;
  }
  // Bits are gathered in a local and stored once at the end. A failing profile ends the loop but
  // keeps the bits found so far, while a missing video device returns early and leaves the former
  // m_decodeCaps.
  int caps = 0;
  const UINT count = videoDevice->GetVideoDecoderProfileCount();
  for (UINT i = 0; i < count; ++i) {
    platform::com::GUID profile{};
    if (FAILED(videoDevice->GetVideoDecoderProfile(i, &profile))) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "GetVideoDecoderProfile failed!");
      break;
    }
    caps |= rkDecoderProfileCapsBit(profile);
  }
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "Support caps:%d.", caps);
  m_decodeCaps = caps;
}

// Starts from the base value, adds the display and processor bits independently, and lets the
// format check at the end take both away again. A failed query is logged and only leaves its bit
// unset.
void RkCapabilityD3D11::checkHdrCapabilities() {
  int caps = kHdrCapsBase;
  uint32_t window = 0;
  {
    std::lock_guard lock(m_lock);
    window = m_window;
  }
  // The output with the largest share of the window; the first one without a window.
  RkComPtr<IDXGIOutput> chosen;
  RkComPtr<IDXGIFactory1> factory;
  // Asks for IDXGIFactory2 but holds it as IDXGIFactory1, which it derives from; systems without
  // the newer interface take the error path.
  if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory2, factory.putVoid()))) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag,
                    "CreateDXGIFactory1 failed, unable to check HDR capabilities.");
  } else {
    RECT windowRect{0, 0, 0, 0};
    platform::window::Rect r;
    if (window && platform::window::GetWindowRect(window, &r)) windowRect = RECT{r.left, r.top, r.right, r.bottom};
    // Starting at -1 lets the first output win even with an area of 0, which is what every output
    // gets from the empty rectangle used without a window. Ties keep the earlier output: areas 0,
    // 24000, 24000 choose the second.
    int64_t bestArea = -1;
    RkComPtr<IDXGIAdapter1> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, adapter.put())); ++a) {
      RkComPtr<IDXGIOutput> output;
      for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, output.put())); ++o) {
        DXGI_OUTPUT_DESC desc{};
        if (FAILED(output->GetDesc(&desc))) continue;
        const int64_t area = overlapArea(desc.DesktopCoordinates, windowRect);
        if (area > bestArea) {
          bestArea = area;
          // The move empties output, so the next put() has nothing to release and the chosen
          // output stays alive.
          chosen = std::move(output);
        }
      }
    }
  }
  if (chosen) {
    // IDXGIOutput6 is needed because its description carries the output's current colour space; an
    // output in HDR10 mode reports the G2084 curve with P2020 primaries.
    RkComPtr<IDXGIOutput6> output6;
    DXGI_OUTPUT_DESC1 desc1{};
    if (FAILED(chosen->QueryInterface(IID_IDXGIOutput6, output6.putVoid()))) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag,
                      "Query IDXGIOutput6 failed, unable to check HDR capabilities.");
    } else if (FAILED(output6->GetDesc1(&desc1))) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag, "GetDesc1 failed, unable to check HDR capabilities.");
    } else if (desc1.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) {
      caps |= kHdrCapsHdr10Display;
    }
  }
  if (m_vendorId == static_cast<int>(kIntelVendorId) && m_device) {
    RkComPtr<ID3D11VideoDevice> videoDevice;
    // An enumerator cannot be made without a content description, so a small 16x16 progressive one
    // at 30 frames per second is enough to ask for the caps; no picture is processed.
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE, {30, 1}, 16, 16, {30, 1}, 16, 16,
                                               D3D11_VIDEO_USAGE_PLAYBACK_NORMAL};
    RkComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    D3D11_VIDEO_PROCESSOR_CAPS processorCaps{};
    if (FAILED(m_device->QueryInterface(IID_ID3D11VideoDevice, videoDevice.putVoid()))) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag,
                      "Query VideoDevice failed, unable to check processor capabilities.");
    } else if (FAILED(videoDevice->CreateVideoProcessorEnumerator(&content, enumerator.put()))) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag,
                      "Create ProcessorEnum failed, unable to check processor capabilities.");
    } else if (SUCCEEDED(enumerator->GetVideoProcessorCaps(&processorCaps)) &&
               (processorCaps.FeatureCaps & D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_METADATA_HDR10)) {
      caps |= kHdrCapsIntelProcessor;
    }
  }
  if (m_device) {
    UINT rgb10a2 = 0;
    UINT p010 = 0;
    if (FAILED(m_device->CheckFormatSupport(DXGI_FORMAT_R10G10B10A2_UNORM, &rgb10a2)) ||
        FAILED(m_device->CheckFormatSupport(DXGI_FORMAT_P010, &p010))) {
      // Without the formats for drawing HDR the other findings are discarded: 13 drops back to 8.
      // The two branches below do the same when any bit of a usage mask is missing.
      caps = kHdrCapsBase;
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kCapabilityD3D11Tag,
                      "CheckFormatSupport failed, unable to check HDR capabilities.");
    } else if ((rgb10a2 & kRgb10a2Usage) != kRgb10a2Usage) {
      caps = kHdrCapsBase;
      RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag,
                      "Device not support required usage of rgb10a2 format.");
    } else if ((p010 & kP010Usage) != kP010Usage) {
      caps = kHdrCapsBase;
      RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "Device not support required usage of p010 format.");
    }
  }
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kCapabilityD3D11Tag, "Support hdr caps:%d.", caps);
  // Stored in one step under the lock, so GetHdrCaps never returns a half-built value.
  std::lock_guard lock(m_lock);
  m_hdrCaps = caps;
}
