/*
 * Builds, configures and rebuilds the Direct3D 9 device that presenters and layers share.
 * createDeviceManager is the entry point: it makes the DXVA2 manager if it can, then CreateDevice
 * obtains a Direct3D object, probes format conversions and has the device made, and ConfigDevice
 * sets the fixed state. ResetDevice first tries to revive the existing device and otherwise
 * repeats the creation. Other classes reach the device through QueryInterface and own the
 * reference they get.
 */
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/utils/RkCoreLog.h"

using namespace platform::d3d9;

namespace {

constexpr const char* kVideoDeviceD3D9Tag = "RkPlayerCore.RkVideoDeviceD3D9";
// D3DCREATE_MULTITHREADED makes Direct3D serialise calls from several threads,
// D3DCREATE_FPU_PRESERVE keeps it from lowering the calling thread's floating-point precision, and
// D3DCREATE_NOWINDOWCHANGES stops it from reacting to focus changes of the window.
constexpr DWORD kBaseFlags = D3DCREATE_NOWINDOWCHANGES | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;

unsigned videoDeviceD3D9Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

RkVideoDeviceD3D9::RkVideoDeviceD3D9(uint32_t window, int adapterIndex) : window_(window), adapterIndex_(adapterIndex) {
  // The device's own back buffer is never shown: presenters draw through
  // swap chains of their own.
  presentParameters_.BackBufferWidth = 1;
  presentParameters_.BackBufferHeight = 1;
  // In windowed mode D3DFMT_UNKNOWN stands for the current display format, and the back buffer
  // count of 0 below is treated as 1.
  presentParameters_.BackBufferFormat = D3DFMT_UNKNOWN;
  presentParameters_.BackBufferCount = 0;
  presentParameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParameters_.Windowed = 1;
  presentParameters_.EnableAutoDepthStencil = 0;
  presentParameters_.Flags = D3DPRESENTFLAG_VIDEO;
  presentParameters_.FullScreen_RefreshRateInHz = 0;
  presentParameters_.PresentationInterval = 0;
}

RkVideoDeviceD3D9::~RkVideoDeviceD3D9() {
  rkSafeRelease(deviceManager_);
  rkSafeRelease(device_);
}

bool RkVideoDeviceD3D9::QueryInterface(const RkInterfaceId& iid, void** out) {
  if (!out) return false;
  const GUID guid = rkGuid(iid);
  // Each match gives the caller a reference of its own to release. While the device or the manager
  // does not exist, its id falls through to false like an unknown one.
  if (guid == IID_IDirect3DDevice9 && device_) {
    device_->QueryInterface(IID_IDirect3DDevice9, out);
    return true;
  }
  if (guid == IID_IDirect3DDeviceManager9 && deviceManager_) {
    deviceManager_->QueryInterface(IID_IDirect3DDeviceManager9, out);
    return true;
  }
  return false;
}

bool RkVideoDeviceD3D9::createDeviceManager() {
  // The catch below turns an exception from any of these steps into the same false that an
  // ordinary failure gives.
  try {
    // Without a manager the device still draws; only hardware decoding,
    // which asks for the manager, is then unavailable.
    if (rkDxva2ManagerModuleCache().module()) {
      auto create = reinterpret_cast<DXVA2CreateDirect3DDeviceManager9Fn>(
          rkDxva2ManagerModuleCache().symbol("DXVA2CreateDirect3DDeviceManager9", false));
      if (create) {
        // The manager is made before the device so that CreateDevice can join the two. Its token
        // is kept because each ResetDevice call on the manager must present it.
        UINT token = 0;
        if (FAILED(create(&token, &deviceManager_))) deviceManager_ = nullptr;
        resetToken_ = token;
      }
    }
    if (!CreateDevice()) return false;
    return ConfigDevice();
  } catch (...) {
    return false;
  }
}

// On success d3d is set, and ex as well when the 9Ex route worked; the two then refer to the same
// object with one reference each, and the caller releases both. A null ex sends CreateD3DDevice
// down the plain Direct3D 9 route.
bool RkVideoDeviceD3D9::CreateD3D9(IDirect3D9Ex** ex, IDirect3D9** d3d) {
  *ex = nullptr;
  *d3d = nullptr;
  if (!rkD3D9ModuleCache().module()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "load d3d9.dll failed");
    return false;
  }
  if (auto createEx = reinterpret_cast<Direct3DCreate9ExFn>(rkD3D9ModuleCache().symbol("Direct3DCreate9Ex", true))) {
    const HRESULT hr = createEx(D3D_SDK_VERSION, ex);
    if (FAILED(hr)) {
      *ex = nullptr;
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "Direct3DCreate9Ex failed, hr = 0x%08X",
                  videoDeviceD3D9Hex(hr));
    } else {
      void* plain = nullptr;
      const HRESULT qr = (*ex)->QueryInterface(IID_IDirect3D9, &plain);
      if (FAILED(qr)) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "QueryInterface IID_IDirect3D9 failed, hr = 0x%08X",
                    videoDeviceD3D9Hex(qr));
        // The Ex object is of no use here without its plain interface. It is dropped, and since
        // *d3d is still null the Direct3DCreate9 route below is tried.
        rkSafeRelease(*ex);
      } else {
        *d3d = static_cast<IDirect3D9*>(plain);
      }
    }
  }
  if (!*d3d) {
    auto create = reinterpret_cast<Direct3DCreate9Fn>(rkD3D9ModuleCache().symbol("Direct3DCreate9", true));
    if (!create) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "GetProcAddress Direct3DCreate9 failed");
    } else {
      *d3d = create(D3D_SDK_VERSION);
      if (!*d3d) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "Direct3DCreate9 failed");
    }
  }
  return *d3d != nullptr;
}

bool RkVideoDeviceD3D9::CreateDevice() {
  IDirect3D9Ex* ex = nullptr;
  IDirect3D9* d3d = nullptr;
  if (!CreateD3D9(&ex, &d3d)) {
    rkSafeRelease(ex);
    return false;
  }
  const UINT adapter = static_cast<UINT>(adapterIndex_);
  // A failed probe is no error: the device is still created, and the matching flag is simply not
  // set.
  if (SUCCEEDED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, D3DFMT_NV12, D3DFMT_A8R8G8B8)))
    nv12Conversion_ = true;
  if (SUCCEEDED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, D3DFMT_P010, D3DFMT_A8R8G8B8)))
    p010Conversion_ = true;
  const bool created = CreateD3DDevice(ex, d3d);
  // The device holds its own reference to the Direct3D object, so both local ones can go whether
  // or not the creation worked.
  rkSafeRelease(ex);
  rkSafeRelease(d3d);
  if (!created) return false;
  // Decoders reach the device through the manager, so a newly created device must be announced to
  // it. This also invalidates device handles opened earlier, which tells their holders to open new
  // ones.
  if (deviceManager_) deviceManager_->ResetDevice(device_, resetToken_);
  return true;
}

bool RkVideoDeviceD3D9::CreateD3DDevice(IDirect3D9Ex* ex, IDirect3D9* d3d) {
  presentParameters_.hDeviceWindow = window_;
  // Capabilities of the first adapter choose the vertex processing, whichever
  // adapter the device is made on.
  D3DCAPS9 caps{};
  DWORD flags = kBaseFlags;
  if (SUCCEEDED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) {
    flags |= (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                             : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  }
  const UINT adapter = static_cast<UINT>(adapterIndex_);
  if (ex) {
    IDirect3DDevice9Ex* deviceEx = nullptr;
    // The null argument is the full-screen display mode, which has to be null for a windowed
    // device.
    const HRESULT hr = ex->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, window_, flags, &presentParameters_, nullptr, &deviceEx);
    if (FAILED(hr)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "CreateDeviceEx failed, hr = 0x%08X",
                  videoDeviceD3D9Hex(hr));
      return false;
    }
    void* plain = nullptr;
    const HRESULT qr = deviceEx->QueryInterface(IID_IDirect3DDevice9, &plain);
    // The queried interface carries its own reference, so the Ex pointer can go before the result
    // is checked. If the query failed, this release is what destroys the new device.
    deviceEx->Release();
    if (FAILED(qr)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "QueryInterface IID_IDirect3DDevice9 failed, hr = 0x%08X",
                  videoDeviceD3D9Hex(qr));
      return false;
    }
    device_ = static_cast<IDirect3DDevice9*>(plain);
    return true;
  }
  const HRESULT hr = d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window_, flags, &presentParameters_, &device_);
  if (FAILED(hr)) {
    device_ = nullptr;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "CreateDevice failed, hr = 0x%08X", videoDeviceD3D9Hex(hr));
    return false;
  }
  return true;
}

// Sets state that the layers rely on without setting it themselves, above all the vertex format
// matching RkQuadVertex. A new or reset device starts from defaults, so this must follow each
// creation and each Reset.
bool RkVideoDeviceD3D9::ConfigDevice() {
  if (!device_) return false;
  // Failure codes have the top bit set, so OR-ing the results keeps any failure visible: 0 |
  // 0x8876086C is still negative and FAILED sees it. With several different failures the logged
  // value is a mix of their codes.
  HRESULT hr = device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  for (DWORD stage = 0; stage < 3; ++stage) {
    hr |= device_->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    hr |= device_->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // Clamping keeps linear filtering at a picture's edge from blending in texels of the opposite
    // edge.
    hr |= device_->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    hr |= device_->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoDeviceD3D9Tag, "set d3d9 state failed, hr = 0x%08X", videoDeviceD3D9Hex(hr));
    return false;
  }
  return true;
}

// Default-pool resources and additional swap chains must be released by their owners before this
// call, or Reset fails. The device pointer may differ afterwards, so users have to query it again
// even when this returns true.
bool RkVideoDeviceD3D9::ResetDevice() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoDeviceD3D9Tag, "ResetDevice");
  if (device_) {
    if (SUCCEEDED(device_->Reset(&presentParameters_)) && ConfigDevice()) return true;
    // The old device could not be revived or configured, so it is dropped and a new one is built
    // from the Direct3D object up.
    rkSafeRelease(device_);
  }
  if (CreateDevice() && ConfigDevice()) return true;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoDeviceD3D9Tag, "ResetDevice failed");
  // Also reached when the new device was created but could not be configured; it is dropped rather
  // than handed out without its state.
  rkSafeRelease(device_);
  return false;
}
