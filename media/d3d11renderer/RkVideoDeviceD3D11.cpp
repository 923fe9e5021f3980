/*
 * Creates the Direct3D device, finds out whether one of the adapter's outputs is in HDR10 mode,
 * and binds the states that later draws inherit. CreateDevice comes before CreateStates, which
 * needs the device and its context. ResetDevice drops everything and runs the same two steps
 * again. The public methods that touch the device take m_lock themselves, so none of them may be
 * called with it held.
 */
#include "media/d3d11renderer/RkVideoDeviceD3D11.h"

#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkRendererLog.h"
#include "platform/d3d11/DXGI.h"

using namespace platform::d3d11;

namespace {
constexpr const char* kVideoDeviceD3D11Tag = "RkPlayerCore.RkVideoDeviceD3D11";
}  // namespace

RkVideoDeviceD3D11::RkVideoDeviceD3D11(uint32_t window, int adapterIndex)
    : m_window(window), m_adapterIndex(adapterIndex) {}

RkVideoDeviceD3D11::~RkVideoDeviceD3D11() { ReleaseAll(); }

// Takes no lock: callers hold m_lock, except the destructor. States and context go before the
// device that made them.
void RkVideoDeviceD3D11::ReleaseAll() {
  m_rasterizerState.reset();
  m_samplerState.reset();
  m_context.reset();
  m_device.reset();
}

// The reference is taken under the lock, so a reset cannot release the device between the test and
// the share. The caller's reference keeps the old device alive after a reset.
bool RkVideoDeviceD3D11::QueryInterface(const RkInterfaceId& iid, void** out) {
  if (!out || !rkIsD3D11DeviceInterfaceId(iid)) return false;
  std::lock_guard lock(m_lock);
  if (!m_device) return false;
  *out = m_device.share();
  return true;
}

bool RkVideoDeviceD3D11::CreateDevice() {
  std::lock_guard lock(m_lock);
  RkComPtr<IDXGIFactory1> factory;
  // The newer factory interface is asked for first; the older one is enough for all that follows,
  // so its absence is only an info line.
  HRESULT hr = CreateDXGIFactory1(IID_IDXGIFactory2, factory.putVoid());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_INFO, kVideoDeviceD3D11Tag, "try CreateDXGIFactory1 used IDXGIFactory1");
    hr = CreateDXGIFactory1(IID_IDXGIFactory1, factory.putVoid());
    if (FAILED(hr)) {
      RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoDeviceD3D11Tag, "CreateDXGIFactory1 failed, hr = 0x%08X",
                      rkHresultBits(hr));
      return false;
    }
  }
  RkComPtr<IDXGIAdapter1> adapter;
  // A negative index names no adapter.
  hr = m_adapterIndex < 0 ? DXGI_ERROR_NOT_FOUND
                          : factory->EnumAdapters1(static_cast<UINT>(m_adapterIndex), adapter.put());
  factory.reset();
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoDeviceD3D11Tag, "EnumAdapters1 failed, hr = 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  // The only level offered, so creation fails on an adapter without 11_1 instead of falling back
  // to a lower level.
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
  // With an explicit adapter the driver type must be UNKNOWN; Direct3D rejects other types.
  hr = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_VIDEO_SUPPORT, &level, 1,
                         D3D11_SDK_VERSION, m_device.put(), nullptr, m_context.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoDeviceD3D11Tag, "D3D11CreateDevice failed, hr = 0x%08X",
                    rkHresultBits(hr));
    m_context.reset();
    m_device.reset();
    return false;
  }
  // Cleared first so that a reset does not keep the answer of an earlier scan.
  m_hdrOutput = 0;
  for (UINT i = 0;; ++i) {
    RkComPtr<IDXGIOutput> output;
    // EnumOutputs fails once the index passes the last output, which ends the loop.
    if (FAILED(adapter->EnumOutputs(i, output.put()))) break;
    RkComPtr<IDXGIOutput6> output6;
    DXGI_OUTPUT_DESC1 desc{};
    // An output without IDXGIOutput6 cannot report its colour space and counts as not HDR.
    if (SUCCEEDED(output->QueryInterface(IID_IDXGIOutput6, output6.putVoid())) && SUCCEEDED(output6->GetDesc1(&desc)) &&
        desc.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) {
      m_hdrOutput = 1;
      break;
    }
  }
  // The immediate context is not thread-safe by default. Device creation still succeeds when this
  // interface is missing.
  RkComPtr<ID3D10Multithread> multithread;
  if (SUCCEEDED(m_device->QueryInterface(IID_ID3D10Multithread, multithread.putVoid())))
    multithread->SetMultithreadProtected(1);
  return true;
}

bool RkVideoDeviceD3D11::CreateStates() {
  std::lock_guard lock(m_lock);
  if (!m_device) return false;
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  // Clamping keeps linear filtering at the picture's edge from blending in texels of the opposite
  // edge.
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
  sampler.MipLODBias = 0;
  sampler.MinLOD = 0;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  HRESULT hr = m_device->CreateSamplerState(&sampler, m_samplerState.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoDeviceD3D11Tag, "CreateSamplerState failed, hr = 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  D3D11_RASTERIZER_DESC rasterizer{};
  rasterizer.FillMode = D3D11_FILL_SOLID;
  rasterizer.CullMode = D3D11_CULL_NONE;
  rasterizer.DepthClipEnable = 0;
  rasterizer.ScissorEnable = 0;
  hr = m_device->CreateRasterizerState(&rasterizer, m_rasterizerState.put());
  if (FAILED(hr)) {
    RK_RENDERER_LOG(RK_RENDERER_LOG_ERROR, kVideoDeviceD3D11Tag, "CreateRasterizerState failed, hr = 0x%08X",
                    rkHresultBits(hr));
    return false;
  }
  // Set once for the life of the context.
  ID3D11SamplerState* samplers[] = {m_samplerState.get()};
  // These bindings live in the context, so ClearState or a new context loses them and CreateStates
  // has to run again.
  m_context->RSSetState(m_rasterizerState.get());
  m_context->PSSetSamplers(0, 1, samplers);
  m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  return true;
}

bool RkVideoDeviceD3D11::ResetDevice() {
  {
    // The block ends the lock before CreateDevice and CreateStates take it themselves; std::mutex
    // is not recursive.
    std::lock_guard lock(m_lock);
    if (m_context) {
      // ClearState drops the references held by bindings, and Flush lets Direct3D carry out
      // destruction it has deferred.
      m_context->ClearState();
      m_context->Flush();
    }
    ReleaseAll();
  }
  if (CreateDevice() && CreateStates()) return true;
  // A device whose states failed is dropped too, so QueryInterface gives false instead of a
  // half-ready device.
  std::lock_guard lock(m_lock);
  ReleaseAll();
  return false;
}
