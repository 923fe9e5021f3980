/*
 * Draws the layers into the window's swap chain and moves that chain between SDR and HDR10 output.
 * Paint drives the work: it regains a lost device, creates the swap chain when there is none,
 * prepares the layers, lets UpdateHdrMode follow layer 0, draws, presents and passes the result to
 * CheckPaintResult. When a resize or a mode switch cannot be completed, the swap chain is dropped
 * and a later Paint builds a new one. The layer calls, Paint and Resize take m_lock; the helpers
 * they use take no lock and rely on the caller's.
 */
#include "media/d3d11renderer/RkWindowsVideoRenderD3D11.h"

#include "media/core/renderer/RkRendererType.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkRendererLog.h"
#include "media/d3d11renderer/RkVideoLayerFactoryD3D11.h"
#include "platform/window/Window.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kWindowsVideoRenderD3D11Tag = "RkPlayerCore.RkWindowsVideoRenderD3D11";

// These results mean the device itself is gone and must be made again; other failures leave it in
// place and are only reported.
bool deviceLoss(HRESULT hr) {
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG || hr == DXGI_ERROR_DEVICE_RESET;
}

// A successful query is not enough: support is a set of flags, and the present bit must be among
// them.
bool presentable(IDXGISwapChain4* chain, DXGI_COLOR_SPACE_TYPE colorSpace) {
  UINT support = 0;
  return SUCCEEDED(chain->CheckColorSpaceSupport(colorSpace, &support)) &&
         (support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT);
}
}  // namespace

RkWindowsVideoRenderD3D11::RkWindowsVideoRenderD3D11(IRkVideoDevice* videoDevice, bool presentAlways)
    : m_videoDevice(videoDevice), m_presentAlways(presentAlways) {
  TakeDevice();
}

RkWindowsVideoRenderD3D11::~RkWindowsVideoRenderD3D11() {
  // The layers hold device objects of their own, so they go before the renderer lets go of its
  // view, swap chain and device.
  m_layers.clear();
  m_renderTargetView.reset();
  m_swapChain.reset();
  m_context.reset();
  m_device.reset();
}

void RkWindowsVideoRenderD3D11::TakeDevice() {
  m_device = rkQueryD3D11Device(m_videoDevice);
  m_context = rkImmediateContext(m_device.get());
}

int RkWindowsVideoRenderD3D11::GetRenderType() { return RK_VIDEO_RENDERER_D3D11; }

IRkVideoLayer* RkWindowsVideoRenderD3D11::CreateLayer(int index) {
  std::lock_guard lock(m_lock);
  // An index in use is refused, not replaced, so pointers already given out for it stay valid.
  if (m_layers.count(index)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kWindowsVideoRenderD3D11Tag, "Create layer failed, the index(%d) is existing",
                    index);
    return nullptr;
  }
  std::unique_ptr<IRkVideoLayerD3D11> layer(rkMakeVideoLayerD3D11(m_videoDevice));
  if (!layer) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "new RkVideoLayerD3D11 failed, the index(%d)",
                    index);
    return nullptr;
  }
  // m_layers owns the layer; the caller gets a borrowed pointer that is good until RemoveLayer or
  // the renderer's end.
  IRkVideoLayer* made = layer.get();
  m_layers.emplace(index, std::move(layer));
  RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kWindowsVideoRenderD3D11Tag, "Create layer successful, the index(%d)", index);
  return made;
}

IRkVideoLayer* RkWindowsVideoRenderD3D11::GetLayer(int index) {
  std::lock_guard lock(m_lock);
  auto it = m_layers.find(index);
  return it == m_layers.end() ? nullptr : it->second.get();
}

void RkWindowsVideoRenderD3D11::RemoveLayer(int index) {
  std::lock_guard lock(m_lock);
  m_layers.erase(index);
}

bool RkWindowsVideoRenderD3D11::QueryFlag(uint32_t) { return false; }

bool RkWindowsVideoRenderD3D11::ClientSize(UINT* width, UINT* height) {
  platform::window::Rect client;
  if (!m_videoDevice || !platform::window::GetClientRect(m_videoDevice->GetWindow(), &client)) return false;
  *width = static_cast<UINT>(client.right - client.left);
  *height = static_cast<UINT>(client.bottom - client.top);
  return true;
}

// ResizeBuffers fails while anything still refers to a back buffer. The view is therefore unbound
// from the context as well as released, and this must come before each resize.
void RkWindowsVideoRenderD3D11::ReleaseRenderTargetView() {
  if (m_context) m_context->OMSetRenderTargets(0, nullptr, nullptr);
  m_renderTargetView.reset();
}

bool RkWindowsVideoRenderD3D11::CreateRenderTargetView() {
  RkComPtr<ID3D11Texture2D> backBuffer;
  if (FAILED(m_swapChain->GetBuffer(0, IID_ID3D11Texture2D, backBuffer.putVoid()))) return false;
  D3D11_TEXTURE2D_DESC desc{};
  backBuffer->GetDesc(&desc);
  if (FAILED(m_device->CreateRenderTargetView(backBuffer.get(), nullptr, m_renderTargetView.put()))) return false;
  // The viewport takes its size from the back buffer, not from the window, so it fits what was
  // really allocated: a 1280x720 buffer gives 0, 0, 1280, 720 with depth 0 to 1.
  m_viewport = D3D11_VIEWPORT{0, 0, static_cast<float>(desc.Width), static_cast<float>(desc.Height), 0, 1};
  return true;
}

bool RkWindowsVideoRenderD3D11::CreateSwapChain() {
  // Starting from E_FAIL sends a missing device down the same logging and clean-up path as a
  // failed call.
  HRESULT hr = E_FAIL;
  RkComPtr<IDXGIDevice> dxgiDevice;
  RkComPtr<IDXGIAdapter> adapter;
  RkComPtr<IDXGIFactory1> factory;
  UINT width = 0, height = 0;
  if (m_device && SUCCEEDED(hr = m_device->QueryInterface(IID_IDXGIDevice, dxgiDevice.putVoid())) &&
      SUCCEEDED(hr = dxgiDevice->GetAdapter(adapter.put()))) {
    // IDXGIFactory2 derives from IDXGIFactory1, so either answer can be held and used through the
    // same pointer.
    hr = adapter->GetParent(IID_IDXGIFactory2, factory.putVoid());
    if (FAILED(hr)) hr = adapter->GetParent(IID_IDXGIFactory1, factory.putVoid());
  }
  if (SUCCEEDED(hr) && !ClientSize(&width, &height)) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {width, height, {0, 0}, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = m_videoDevice->GetWindow();
    desc.Windowed = 1;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = 0;
    hr = factory->CreateSwapChain(m_device.get(), &desc, m_swapChain.put());
  }
  if (SUCCEEDED(hr) && !CreateRenderTargetView()) hr = E_FAIL;
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "CreateSwapChain failed, hr = 0x%08X",
                    rkHresultBits(hr));
    ReleaseRenderTargetView();
    m_swapChain.reset();
    return false;
  }
  // A new chain has 8-bit SDR buffers whatever came before; clearing the flag lets UpdateHdrMode
  // switch again if layer 0 is still HDR.
  m_hdrMode = false;
  return true;
}

bool RkWindowsVideoRenderD3D11::Paint() {
  std::lock_guard lock(m_lock);
  if (!m_device) {
    // The device was lost and could not be reset then: try again.
    if (m_videoDevice && m_videoDevice->ResetDevice()) {
      for (auto& [index, layer] : m_layers) layer->DeviceReset();
      TakeDevice();
    }
    return true;
  }
  if (!m_swapChain && !CreateSwapChain()) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "CreateSwapChain failed");
    return false;
  }
  // Preparing and the mode check come before the target is bound, because a switch replaces
  // m_renderTargetView and may even drop the swap chain.
  for (auto& [index, layer] : m_layers) layer->Prepare();
  UpdateHdrMode();
  // Without a view there is nothing to draw on, so the chain is dropped too and the next Paint
  // creates both.
  if (!m_renderTargetView) {
    m_swapChain.reset();
    return false;
  }
  ID3D11RenderTargetView* targets[] = {m_renderTargetView.get()};
  const FLOAT transparent[4] = {0, 0, 0, 0};
  m_context->OMSetRenderTargets(1, targets, nullptr);
  m_context->ClearRenderTargetView(m_renderTargetView.get(), transparent);
  m_context->RSSetViewports(1, &m_viewport);
  for (auto& [index, layer] : m_layers) layer->Paint(m_hdrMode);
  HRESULT hr = S_OK;
  if (m_presentAlways || m_presentingStarted) {
    hr = m_swapChain->Present(0, 0);
  } else {
    // Until layer 0 has content, nothing is presented unless m_presentAlways is set. The Paint
    // that first finds content only sets the flag: if that is the fifth, the sixth is the first to
    // present.
    auto it = m_layers.find(0);
    if (it != m_layers.end() && it->second->HasContent()) m_presentingStarted = true;
  }
  return CheckPaintResult(hr);
}

void RkWindowsVideoRenderD3D11::UpdateHdrMode() {
  auto it = m_layers.find(0);
  const bool hdrContent = it != m_layers.end() && it->second->IsHdr();
  // m_hdrFailed stops a display or system that refused HDR from being asked again, with a buffer
  // resize, on every Paint.
  if (hdrContent && !m_hdrMode && !m_hdrFailed) {
    m_hdrMode = SwitchToHdr();
    m_hdrFailed = !m_hdrMode;
  } else if (!hdrContent && m_hdrMode) {
    SwitchToSdr();
    m_hdrMode = false;
  }
}

bool RkWindowsVideoRenderD3D11::SwitchToHdr() {
  RkComPtr<IDXGISwapChain4> chain;
  HRESULT hr = m_swapChain->QueryInterface(IID_IDXGISwapChain4, chain.putVoid());
  if (FAILED(hr)) {
    // Nothing changed yet: the swap chain stays as it is, in SDR.
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "SwitchToHdr failed, hr = 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  ReleaseRenderTargetView();
  UINT width = 0, height = 0;
  hr = ClientSize(&width, &height) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) hr = m_swapChain->ResizeBuffers(1, width, height, DXGI_FORMAT_R10G10B10A2_UNORM, 0);
  // The check follows the resize because the answer depends on the buffer format now in the chain.
  if (SUCCEEDED(hr) && !presentable(chain.get(), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020))
    hr = DXGI_ERROR_UNSUPPORTED;
  if (SUCCEEDED(hr)) hr = chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  // Old metadata is cleared first, so a stream without mastering primaries plays in HDR10 with
  // none set.
  if (SUCCEEDED(hr)) hr = chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_NONE, 0, nullptr);
  if (SUCCEEDED(hr)) {
    auto layer0 = m_layers.find(0);
    const RkHdrMetadataD3D11* record = layer0 != m_layers.end() ? layer0->second->GetHdrMetadata() : nullptr;
    if (record && record->primariesPresent) {
      DXGI_HDR_METADATA_HDR10 metadata{};
      // Index 0 is x and 1 is y of each chromaticity. The values are copied unscaled, so the
      // record must already be in the units DXGI expects.
      for (int i = 0; i < 2; ++i) {
        metadata.RedPrimary[i] = record->redPrimary[i];
        metadata.GreenPrimary[i] = record->greenPrimary[i];
        metadata.BluePrimary[i] = record->bluePrimary[i];
        metadata.WhitePoint[i] = record->whitePoint[i];
      }
      metadata.MaxMasteringLuminance = record->maxMasteringLuminance;
      metadata.MinMasteringLuminance = record->minMasteringLuminance;
      metadata.MaxContentLightLevel = record->maxContentLightLevel;
      metadata.MaxFrameAverageLightLevel = record->maxFrameAverageLightLevel;
      hr = chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, sizeof metadata, &metadata);
    }
  }
  if (SUCCEEDED(hr) && !CreateRenderTargetView()) hr = E_FAIL;
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "SwitchToHdr failed, hr = 0x%08X",
                    rkHresultBits(hr));
    // The buffers may already be 10-bit at this point, so SwitchToSdr puts the format and colour
    // space back before the failure is reported.
    ReleaseRenderTargetView();
    SwitchToSdr();
    return false;
  }
  return true;
}

void RkWindowsVideoRenderD3D11::SwitchToSdr() {
  if (!m_swapChain) return;
  RkComPtr<IDXGISwapChain4> chain;
  if (FAILED(m_swapChain->QueryInterface(IID_IDXGISwapChain4, chain.putVoid()))) return;
  ReleaseRenderTargetView();
  UINT width = 0, height = 0;
  HRESULT hr = ClientSize(&width, &height) ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) hr = m_swapChain->ResizeBuffers(1, width, height, DXGI_FORMAT_B8G8R8A8_UNORM, 0);
  if (SUCCEEDED(hr) && presentable(chain.get(), DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709)) {
    hr = chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    if (SUCCEEDED(hr)) hr = chain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_NONE, 0, nullptr);
  }
  // This reference would keep the old swap chain alive on the window while its replacement is
  // being created.
  chain.reset();
  if (FAILED(hr)) {
    // Start over with a new swap chain (in SDR).
    m_swapChain.reset();
    CreateSwapChain();
    return;
  }
  // CreateSwapChain makes its own view, so only a resized chain needs one here; if that fails, the
  // next Paint starts with a new chain.
  if (!CreateRenderTargetView()) m_swapChain.reset();
}

void RkWindowsVideoRenderD3D11::Resize() {
  std::lock_guard lock(m_lock);
  // With no swap chain there is nothing to resize; the next Paint creates one at the window's
  // current size.
  if (!m_swapChain) return;
  for (auto& [index, layer] : m_layers) layer->Invalidate();
  ReleaseRenderTargetView();
  UINT width = 0, height = 0;
  // The resize must keep the format of the current mode, or an HDR chain would fall back to 8-bit
  // buffers while m_hdrMode still says HDR.
  const DXGI_FORMAT format = m_hdrMode ? DXGI_FORMAT_R10G10B10A2_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM;
  if (!ClientSize(&width, &height) || FAILED(m_swapChain->ResizeBuffers(1, width, height, format, 0)) ||
      !CreateRenderTargetView()) {
    ReleaseRenderTargetView();
    m_swapChain.reset();
  }
}

bool RkWindowsVideoRenderD3D11::CheckPaintResult(HRESULT hr) {
  if (deviceLoss(hr)) {
    // Everything made on the lost device is let go, layers first and the device last, before
    // ResetDevice is asked for a new one.
    for (auto& [index, layer] : m_layers) layer->DeviceLost();
    ReleaseRenderTargetView();
    m_swapChain.reset();
    m_context.reset();
    m_device.reset();
    if (m_videoDevice->ResetDevice()) {
      for (auto& [index, layer] : m_layers) layer->DeviceReset();
      TakeDevice();
    }
    // A lost device counts as handled, not as a failed paint, even if the reset did not succeed:
    // Paint sees the null m_device and tries again.
    return true;
  }
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kWindowsVideoRenderD3D11Tag, "Present failed, hr = 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  return true;
}
