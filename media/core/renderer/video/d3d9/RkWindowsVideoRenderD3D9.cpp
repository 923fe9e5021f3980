/*
 * Composes the layers of a window in the back buffer of its own swap chain and presents it. Paint
 * drives everything: it creates the swap chain if there is none, opens the scene, lets all layers
 * prepare, binds and clears the back buffer, lets them paint and presents. Resize only drops the
 * swap chain, so the next Paint makes one of the new size. A lost device noticed on presenting
 * leads through CheckPaintResult to RecoverLostDevice, which takes layers and device through the
 * reset.
 */
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"

#include <new>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/d3d9/RkVideoLayerD3D9.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "platform/window/Window.h"

using namespace platform::d3d9;

namespace {
constexpr const char* kWindowsVideoRenderD3D9Tag = "RkPlayerCore.RkWindowsVideoRenderD3D9";
unsigned windowsVideoRenderD3D9Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// The scene lock of a device, made by its first presenter and gone with the last.
std::shared_ptr<std::mutex> sceneLockFor(IRkVideoDevice* device) {
  static std::mutex mapMutex;
  // Weak pointers leave ownership with the presenters, so the map does not keep a mutex alive
  // after the last of them is gone.
  static std::map<IRkVideoDevice*, std::weak_ptr<std::mutex>> locks;
  std::lock_guard lock(mapMutex);
  for (auto it = locks.begin(); it != locks.end();) it = it->second.expired() ? locks.erase(it) : std::next(it);
  // For an unknown device operator[] inserts an empty weak pointer, whose lock() gives null, so
  // the new-device case needs no separate lookup.
  std::shared_ptr<std::mutex> shared = locks[device].lock();
  if (!shared) {
    shared = std::make_shared<std::mutex>();
    locks[device] = shared;
  }
  return shared;
}
}  // namespace

RkWindowsVideoRenderD3D9::RkWindowsVideoRenderD3D9(IRkVideoDevice* videoDevice, bool presentAlways)
    : videoDevice_(videoDevice),
      device_(rkQueryD3D9Device(videoDevice)),
      sceneLock_(sceneLockFor(videoDevice)),
      presentAlways_(presentAlways) {
  presentParameters_.BackBufferFormat = D3DFMT_X8R8G8B8;
  presentParameters_.BackBufferCount = 1;
  presentParameters_.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParameters_.Windowed = 1;
  presentParameters_.Flags = D3DPRESENTFLAG_VIDEO;
  if (videoDevice_) {
    presentParameters_.hDeviceWindow = videoDevice_->GetWindow();
    // A first size only: CreateSwapChain measures again and keeps the stored size if the window
    // cannot be measured then.
    platform::window::Rect client;
    if (platform::window::GetClientRect(videoDevice_->GetWindow(), &client)) {
      presentParameters_.BackBufferWidth = client.right;
      presentParameters_.BackBufferHeight = client.bottom;
    }
  }
}

RkWindowsVideoRenderD3D9::~RkWindowsVideoRenderD3D9() {
  layers_.clear();
  rkSafeRelease(swapChain_);
  rkSafeRelease(device_);
}

int RkWindowsVideoRenderD3D9::GetRenderType() { return RK_VIDEO_RENDERER_D3D9; }

IRkVideoLayer* RkWindowsVideoRenderD3D9::CreateLayer(int index) {
  std::lock_guard lock(lock_);
  // A negative index is a valid key of its own, -1 becoming 4294967295. GetLayer and RemoveLayer
  // cast the same way, so they find it again.
  const auto key = static_cast<uint32_t>(index);
  if (layers_.count(key)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsVideoRenderD3D9Tag, "Create layer failed, the index(%d) is existing", index);
    return nullptr;
  }
  std::unique_ptr<IRkVideoLayerD3D9> layer(new (std::nothrow) RkVideoLayerD3D9(videoDevice_));
  if (!layer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "new RkVideoLayerD3D9 failed, the index(%d)", index);
    return nullptr;
  }
  // The caller gets a borrowed pointer, taken before the move empties layer. It is valid until
  // RemoveLayer or the presenter's destruction.
  IRkVideoLayer* out = layer.get();
  layers_.emplace(key, std::move(layer));
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsVideoRenderD3D9Tag, "Create layer successful, the index(%d)", index);
  return out;
}

IRkVideoLayer* RkWindowsVideoRenderD3D9::GetLayer(int index) {
  std::lock_guard lock(lock_);
  auto it = layers_.find(static_cast<uint32_t>(index));
  return it == layers_.end() ? nullptr : it->second.get();
}

void RkWindowsVideoRenderD3D9::RemoveLayer(int index) {
  std::lock_guard lock(lock_);
  layers_.erase(static_cast<uint32_t>(index));
}

void RkWindowsVideoRenderD3D9::Resize() {
  std::lock_guard lock(lock_);
  for (auto& [index, layer] : layers_) layer->Invalidate();
  // Back buffers have a fixed size, so the chain is dropped here and Paint builds a new one from
  // the current client area.
  rkSafeRelease(swapChain_);
}

bool RkWindowsVideoRenderD3D9::QueryFlag(uint32_t) { return false; }

bool RkWindowsVideoRenderD3D9::CreateSwapChain() {
  platform::window::Rect client;
  if (platform::window::GetClientRect(videoDevice_->GetWindow(), &client)) {
    presentParameters_.BackBufferWidth = client.right;
    presentParameters_.BackBufferHeight = client.bottom;
  }
  presentParameters_.hDeviceWindow = videoDevice_->GetWindow();
  const HRESULT hr = device_->CreateAdditionalSwapChain(&presentParameters_, &swapChain_);
  if (FAILED(hr)) {
    swapChain_ = nullptr;
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "CreateAdditionalSwapChain failed, hr = 0x%08X",
                windowsVideoRenderD3D9Hex(hr));
    return false;
  }
  return true;
}

bool RkWindowsVideoRenderD3D9::Paint() {
  std::lock_guard lock(lock_);
  if (!device_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "Paint failed, the device is nullptr");
    return false;
  }
  // Scene and render target belong to the device, which presenters may share, so two paints on it
  // must not interleave. The order is lock_ first, then the scene lock.
  std::lock_guard scene(*sceneLock_);
  if (!swapChain_ && !CreateSwapChain()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "CreateSwapChain failed");
    return false;
  }
  IDirect3DSurface9* backBuffer = nullptr;
  HRESULT hr = swapChain_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "GetBackBuffer failed, hr = 0x%08X",
                windowsVideoRenderD3D9Hex(hr));
    return false;
  }
  hr = device_->BeginScene();
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "BeginScene failed, hr = 0x%08X",
                windowsVideoRenderD3D9Hex(hr));
    backBuffer->Release();
    return false;
  }
  // A layer that fails keeps drawing its previous picture, or nothing.
  for (auto& [index, layer] : layers_) layer->Prepare();
  // Bound only after Prepare, because converting and filtering draw into textures and may change
  // the render target.
  device_->SetRenderTarget(0, backBuffer);
  // The discard swap effect leaves the back buffer undefined after a present, so it is cleared
  // each time; areas that no layer covers stay black.
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
  // The results are ignored so that one failing layer stops neither the others nor the present.
  for (auto& [index, layer] : layers_) layer->Paint();
  device_->EndScene();
  // Without presentAlways_, the paint in which layer 0 first has content only sets
  // presentStarted_, and presenting begins with the next paint. On the skipped ones hr still holds
  // the success of BeginScene.
  if (presentAlways_ || presentStarted_) {
    hr = swapChain_->Present(nullptr, nullptr, 0, nullptr, 0);
  } else {
    auto it = layers_.find(0);
    if (it != layers_.end() && it->second->HasContent()) presentStarted_ = true;
  }
  // Must come before CheckPaintResult: a back buffer still referenced would make the device reset
  // in RecoverLostDevice fail.
  backBuffer->Release();
  return CheckPaintResult(hr);
}

bool RkWindowsVideoRenderD3D9::CheckPaintResult(HRESULT hr) {
  // A lost device is an expected state, for example after a display mode change, so it is handled
  // here and reported as success.
  if (hr == D3DERR_DEVICELOST) {
    RecoverLostDevice();
    return true;
  }
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsVideoRenderD3D9Tag, "Present failed, hr = 0x%08X",
                windowsVideoRenderD3D9Hex(hr));
    return false;
  }
  return true;
}

void RkWindowsVideoRenderD3D9::RecoverLostDevice() {
  // While the device is still lost nothing can be reset; the next paint
  // sees the loss again and tries once more.
  if (device_->TestCooperativeLevel() != D3DERR_DEVICENOTRESET) return;
  // The order matters: layers, swap chain and the presenter's device reference go first, since
  // Reset fails while such resources exist. Only after a successful reset do the layers and the
  // presenter fetch the device, which may be a new one. The swap chain is left to the next Paint.
  for (auto& [index, layer] : layers_) layer->DeviceLost();
  rkSafeRelease(swapChain_);
  rkSafeRelease(device_);
  if (!videoDevice_->ResetDevice()) return;
  for (auto& [index, layer] : layers_) layer->DeviceReset();
  device_ = rkQueryD3D9Device(videoDevice_);
}
