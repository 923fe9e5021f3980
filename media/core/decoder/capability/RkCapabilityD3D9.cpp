/*
 * Finds out which video formats the first adapter can decode through DXVA2. TryResetDevice does
 * the work: it makes a device manager, creates a Direct3D 9 device for the window, gives that
 * device to the manager and turns the decoder GUIDs reported by the manager's service into
 * capability bits. SetWindow has to come first, because no device is made without a valid window;
 * the getters then return what was stored. The public methods that touch this state hold the one
 * mutex, and the private helpers rely on their caller holding it.
 */
#include "media/core/decoder/capability/RkCapabilityD3D9.h"

#include <cstdio>

#include "media/core/device/RkModuleCache.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "platform/d3d9/D3D9.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"

using namespace platform::d3d9;

namespace {
constexpr const char* kCapabilityD3D9Tag = "RkCapabilityD3D9";
constexpr DWORD kHardwareVertexFlags = 0x846;  // hardware vertex processing, multithreaded, FPU preserve, no window changes
// Differs from the hardware set in one choice: 0x20 asks for software vertex processing where 0x40
// asks for hardware; both share 0x806.
constexpr DWORD kSoftwareVertexFlags = 0x826;

unsigned hex32(HRESULT hr) { return static_cast<unsigned>(hr); }

// Text of nothing but blanks gives an empty string. For " GPU 1 \n" first is 1 and last is 5, so
// five characters from index 1 remain: "GPU 1".
std::string trimmed(const char* text) {
  std::string s(text);
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}
}  // namespace

// The text is 38 characters, 32 digits with four dashes and two braces, so it fits the buffer of
// 40 with its terminator.
std::string rkGuidToString(const GUID& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// Looked up by exact text, so a new key must be lower case with braces, just as rkGuidToString
// writes it. Several GUIDs may share one bit.
const std::map<std::string, int>& rkDxva2DecoderGuidCapsMap() {
  static const std::map<std::string, int> map = {
      {"{1b81be68-a0c7-11d3-b984-00c04f2e73c5}", RK_HW_DECODE_CAPS_H264},
      {"{1b81be69-a0c7-11d3-b984-00c04f2e73c5}", RK_HW_DECODE_CAPS_H264},
      {"{d5f04ff9-3418-45d8-9561-32a76aae2ddd}", RK_HW_DECODE_CAPS_H264},
      {"{604f8e68-4951-4c54-88fe-abd25c15b3d6}", RK_HW_DECODE_CAPS_H264},
      {"{4245f676-2bbc-4166-a0bb-54e7b849c380}", RK_HW_DECODE_CAPS_H264},
      {"{5b11d51b-2f4c-4452-bcc3-09f2a1160cc0}", RK_HW_DECODE_CAPS_HEVC_MAIN},
      {"{107af0e0-ef1a-4d19-aba8-67a163073d13}", RK_HW_DECODE_CAPS_HEVC_MAIN10},
      {"{463707f8-a1d0-4585-876d-83aa6d60b89e}", RK_HW_DECODE_CAPS_VP9_PROFILE0},
      {"{a4c749ef-6ecf-48aa-8448-50a7a1165ff7}", RK_HW_DECODE_CAPS_VP9_10BIT_PROFILE2},
  };
  return map;
}

RkCapabilityD3D9::RkCapabilityD3D9() = default;

RkCapabilityD3D9::~RkCapabilityD3D9() {
  std::lock_guard<std::mutex> lock(mutex_);
  releaseDevices();
  if (manager_) manager_->Release();
  manager_ = nullptr;
}

int RkCapabilityD3D9::GetDecodeCaps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return caps_;
}

std::u16string RkCapabilityD3D9::GetAdapterInfo() {
  std::lock_guard<std::mutex> lock(mutex_);
  return adapterInfo_;
}

void RkCapabilityD3D9::SetWindow(uint32_t window) {
  std::lock_guard<std::mutex> lock(mutex_);
  window_ = window;
}

// Needs mutex_ held. The pointers are cleared, so a second call does nothing. d3d9_ and d3d9Ex_
// may be the same object, but each owns a reference, so both are released.
void RkCapabilityD3D9::releaseDevices() {
  if (device_) device_->Release();
  if (d3d9_) d3d9_->Release();
  if (d3d9Ex_) d3d9Ex_->Release();
  device_ = nullptr;
  d3d9_ = nullptr;
  d3d9Ex_ = nullptr;
}

// Holds the lock for the whole probe, so a getter on another thread waits for the result. The
// helpers below must not lock mutex_ again, since it is not recursive.
int RkCapabilityD3D9::TryResetDevice() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The module cache loads "dxva2.dll" once per process and keeps it.
  auto create = reinterpret_cast<DXVA2CreateDirect3DDeviceManager9Fn>(
      rkDxva2ManagerModuleCache().symbol("DXVA2CreateDirect3DDeviceManager9", true));
  if (manager_) manager_->Release();
  manager_ = nullptr;
  UINT token = 0;
  // A missing export is treated like a failed call, so one check covers both.
  const HRESULT hr = create ? create(&token, &manager_) : E_FAIL;
  if (FAILED(hr) || !manager_) {
    manager_ = nullptr;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "_DXVA2CreateDirect3DDeviceManager9 failed: hr = 0x%.8X",
                hex32(hr));
    return RK_ERROR_GENERAL_FAILED;
  }
  // The manager accepts a device only together with the token it was created with.
  resetToken_ = token;
  releaseDevices();
  const int created = createDevices();
  if (created != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "CreateDevices failed: qr = %d", created);
    return RK_ERROR_GENERAL_FAILED;
  }
  // The manager has to own a device before checkHardwareDecoding can open a handle on it.
  const HRESULT hr2 = manager_->ResetDevice(device_, resetToken_);
  if (FAILED(hr2)) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kCapabilityD3D9Tag, "ResetDevice failed: hr2 = 0x%.8X", hex32(hr2));
    return RK_ERROR_GENERAL_FAILED;
  }
  // Its outcome does not change the return value: an adapter without a known decoder still gives
  // RK_OK, with caps of 0.
  checkHardwareDecoding();
  return RK_OK;
}

// Leaves either a usable device_ or, once creation was tried and failed, no Direct3D objects at
// all.
int RkCapabilityD3D9::createDevices() {
  if (!platform::window::IsWindow(window_)) return RK_ERROR_GENERAL_FAILED;
  if (SUCCEEDED(createD3d9())) {
    // Comes before the device is created, so the adapter's name is known even when that step
    // fails.
    describeAdapter();
    if (SUCCEEDED(createD3d9Device())) return RK_OK;
  }
  releaseDevices();
  return RK_ERROR_GENERAL_FAILED;
}

// On success d3d9_ is set on both paths, while d3d9Ex_ is set only when the Ex interface exists;
// createD3d9Device picks its call by that.
HRESULT RkCapabilityD3D9::createD3d9() {
  auto createEx = reinterpret_cast<Direct3DCreate9ExFn>(rkD3D9ModuleCache().symbol("Direct3DCreate9Ex", true));
  HRESULT hr = createEx ? createEx(D3D_SDK_VERSION, &d3d9Ex_) : E_FAIL;
  if (SUCCEEDED(hr) && d3d9Ex_) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "InnerDirect3DCreate9Ex succeeded.");
    void* plain = nullptr;
    if (SUCCEEDED(d3d9Ex_->QueryInterface(IID_IDirect3D9, &plain)) && plain) {
      d3d9_ = static_cast<IDirect3D9*>(plain);
    } else {
      // The Ex object is a Direct3D 9 object as well.
      d3d9Ex_->AddRef();
      d3d9_ = d3d9Ex_;
    }
    return hr;
  }
  d3d9Ex_ = nullptr;
  // A success code without an object must not be logged or treated as success.
  if (SUCCEEDED(hr)) hr = E_FAIL;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag,
              "InnerDirect3DCreate9Ex failed: hr = 0x%.8X. Try to use Direct3DCreate9",
              hex32(hr));
  d3d9_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d9_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "Direct3DCreate9 failed: D3D_SDK_VERSION = %d",
                static_cast<int>(D3D_SDK_VERSION));
    return E_FAIL;
  }
  return S_OK;
}

// Only adapter 0 is described, the same one the device is created on. If its identifier can't be
// read, adapterInfo_ keeps its former value.
void RkCapabilityD3D9::describeAdapter() {
  const UINT count = d3d9_->GetAdapterCount();
  for (UINT adapter = 0; adapter < count; ++adapter) {
    if (adapter != 0) continue;
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (FAILED(d3d9_->GetAdapterIdentifier(adapter, 0, &identifier))) continue;
    // Guarantees an end for the string that trimmed reads, even if the description fills the whole
    // array.
    identifier.Description[sizeof identifier.Description - 1] = '\0';
    const std::string description = trimmed(identifier.Description);
    adapterInfo_ = support::utf8ToUtf16(description);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "Adapter %d: %s", static_cast<int>(adapter),
                description.c_str());
  }
}

HRESULT RkCapabilityD3D9::createD3d9Device() {
  D3DCAPS9 caps{};
  HRESULT hr = d3d9_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "GetDeviceCaps failed: hr = 0x%.8X", hex32(hr));
    return hr;
  }
  DWORD flags;
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    flags = kHardwareVertexFlags;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "D3D Create Hardware vertex processing");
  } else {
    flags = kSoftwareVertexFlags;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "D3D Create Software vertex processing");
  }
  D3DPRESENT_PARAMETERS params{};
  // Nothing is ever shown through this device, so a single pixel is enough for the back buffer.
  params.BackBufferWidth = 1;
  params.BackBufferHeight = 1;
  params.BackBufferCount = 0;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window_;
  params.Windowed = 1;
  params.EnableAutoDepthStencil = 0;
  params.Flags = D3DPRESENTFLAG_VIDEO;
  if (d3d9Ex_) {
    IDirect3DDevice9Ex* device = nullptr;
    // The null argument is the full-screen mode, which has to be null for a windowed device.
    hr = d3d9Ex_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window_, flags, &params, nullptr, &device);
    if (FAILED(hr)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "IDirect3D9Ex::CreateDeviceEx failed: hr = 0x%.8X",
                  hex32(hr));
      return hr;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "IDirect3D9Ex::CreateDeviceEx succeeded:");
    device_ = device;
  } else {
    hr = d3d9_->CreateDevice(0, D3DDEVTYPE_HAL, window_, flags, &params, &device_);
    if (FAILED(hr)) {
      // Keeps releaseDevices from releasing whatever a failed call may have left here.
      device_ = nullptr;
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "CreateDevice failed: hr = 0x%.8X", hex32(hr));
      return hr;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCapabilityD3D9Tag, "CreateDevice succeeded");
  }
  presentParams_ = params;
  return hr;
}

// Each step that fails is logged and leaves bits at 0, and the objects opened before it are still
// closed on the way out.
void RkCapabilityD3D9::checkHardwareDecoding() {
  if (!manager_) return;
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "Check hardware decoding capabilities...");
  int bits = 0;
  HANDLE handle = nullptr;
  HRESULT hr = manager_->OpenDeviceHandle(&handle);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "OpenDeviceHandle failed: 0x%.8X", hex32(hr));
  } else {
    IDirectXVideoDecoderService* service = nullptr;
    hr = manager_->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service));
    if (FAILED(hr) || !service) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag,
                  "GetVideoService IDirectXVideoDecoderService failed: 0x%.8X\n", hex32(hr));
    } else {
      UINT count = 0;
      GUID* guids = nullptr;
      hr = service->GetDecoderDeviceGuids(&count, &guids);
      if (FAILED(hr)) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "GetDecoderDeviceGuids failed: 0x%.8X\n", hex32(hr));
      } else {
        const auto& map = rkDxva2DecoderGuidCapsMap();
        for (UINT i = 0; i < count; ++i) {
          auto it = map.find(rkGuidToString(guids[i]));
          // GUIDs that are not in the map are ignored. An adapter offering two H264 GUIDs and the
          // HEVC main one gets 0x1 | 0x1 | 0x2 = 3.
          if (it != map.end()) bits |= it->second;
        }
        // The service allocates the array for the caller, who has to free it with the COM
        // allocator.
        CoTaskMemFree(guids);
      }
      service->Release();
    }
    manager_->CloseDeviceHandle(handle);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kCapabilityD3D9Tag, "Support caps:%d.", bits);
  // Replaces the earlier answer even after a failed step, so the bits of a former check are not
  // kept.
  caps_ = bits;
}
