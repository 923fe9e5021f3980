// Swap chains: a back buffer the size of the window that Present shows in the
// window's surface, HDR10 colour space and metadata, device removal.
#include <cstring>
#include <new>

#include "platform/d3d11/Objects.h"
#include "platform/raster/RowBands.h"
#include "platform/raster/RowPack.h"
#include "platform/window/Window.h"

namespace platform::d3d11::detail {
namespace {

bool displayFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R10G10B10A2_UNORM;
}

// The rows of a back buffer without their padding, in its own format.
std::vector<uint8_t> tightRows(TextureImpl& buffer) {
  const size_t row = static_cast<size_t>(buffer.desc().Width) * 4;
  std::vector<uint8_t> out;
  out.reserve(row * buffer.desc().Height);
  for (UINT y = 0; y < buffer.desc().Height; ++y) {
    const uint8_t* begin = buffer.readSubresource(0) + static_cast<size_t>(y) * buffer.pitch();
    out.insert(out.end(), begin, begin + row);
  }
  return out;
}

// A row of 10-bit texels as 8-bit BGRA, as the desktop shows it.
void tenBitRowToBgra(const uint8_t* words, UINT width, uint8_t* out) {
  for (UINT x = 0; x < width; ++x) {
    float c[4];
    unpackTexel(TexelLayout::R10G10B10A2, words + static_cast<size_t>(x) * 4, c);
    packTexel(TexelLayout::B8G8R8A8, c, out + static_cast<size_t>(x) * 4);
  }
}

class SwapChainImpl final : public RefCounted<IDXGISwapChain4> {
 public:
  SwapChainImpl(CorePtr core, const DXGI_SWAP_CHAIN_DESC& desc) : core_(std::move(core)), desc_(desc) {}

  // Makes the back buffer; false when its memory cannot be had.
  bool makeBuffer() {
    D3D11_TEXTURE2D_DESC t{};
    t.Width = desc_.BufferDesc.Width;
    t.Height = desc_.BufferDesc.Height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = desc_.BufferDesc.Format;
    t.SampleDesc = {1, 0};
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    try {
      buffer_ = Ref<TextureImpl>::adopt(new TextureImpl(core_, t));
    } catch (const std::bad_alloc&) {
      return false;
    }
    recordSwapChain(desc_.OutputWindow, desc_.BufferCount, t.Format, t.Width, t.Height);
    return true;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    const bool answers = iid == IID_IUnknown || iid == IID_IDXGIObject || iid == IID_IDXGISwapChain ||
                         (iid == IID_IDXGISwapChain4 && core_->adapter.swapChain4);
    return answerQuery(answers, this, static_cast<IDXGISwapChain4*>(this), out);
  }

  HRESULT GetParent(REFIID iid, void** parent) override { return makeFactory(iid, parent); }

  HRESULT Present(UINT, UINT) override {
    auto guard = core_->guard();
    if (const HRESULT pending = core_->pendingRemoval.exchange(S_OK); pending != S_OK) core_->removedReason = pending;
    if (core_->removed()) return core_->removedReason.load();
    if (const HRESULT hr = takeInjectedFailure("Present"); FAILED(hr)) return hr;
    const HWND window = desc_.OutputWindow;
    TextureImpl& buffer = *buffer_.get();
    const UINT w = buffer.desc().Width, h = buffer.desc().Height;
    const bool bgra = buffer.desc().Format == DXGI_FORMAT_B8G8R8A8_UNORM;
    // A back buffer that is a pending copy of another texture shows that one.
    TextureImpl* copied = buffer.pendingCopy();
    TextureImpl& shown = copied ? *copied : buffer;
    const uint8_t* rows = shown.readSubresource(0);
    const size_t pitch = shown.pitch();
    // The rows go straight into the window's surface, a few bands at a time.
    const bool presented = platform::window::presentToWindowWith(
        window, static_cast<int32_t>(w), static_cast<int32_t>(h), [&](uint8_t* pixels, size_t stride) {
          raster::forEachRowBand(0, static_cast<int>(h), w, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
              const uint8_t* from = rows + static_cast<size_t>(y) * pitch;
              uint8_t* to = pixels + static_cast<size_t>(y) * stride;
              if (bgra)
                raster::streamCopyRun(from, static_cast<int>(w), to);
              else
                tenBitRowToBgra(from, w, to);
            }
          });
        });
    if (!presented) return DXGI_ERROR_INVALID_CALL;
    // A discarded back buffer's contents are undefined from here on: the
    // copy need never be made.
    if (copied && desc_.SwapEffect == DXGI_SWAP_EFFECT_DISCARD) buffer.forgetCopy();
    // A B8G8R8A8 buffer shows unchanged in the window; only another format
    // is kept in its own words for the record.
    recordPresent(window, buffer.desc().Format, w, h, bgra ? std::vector<uint8_t>() : tightRows(buffer));
    return S_OK;
  }

  HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override {
    if (const HRESULT hr = core_->check("GetBuffer"); FAILED(hr)) return hr;
    if (!surface) return E_INVALIDARG;
    *surface = nullptr;
    // With the discard effect only buffer 0 can be reached.
    if (index != 0) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(iid, surface);
  }

  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
    auto guard = core_->guard();
    if (const HRESULT hr = core_->check("ResizeBuffers"); FAILED(hr)) return hr;
    // Every reference to the back buffer but the chain's own (views and
    // context bindings hold one each) must be gone.
    if (buffer_->references() != 1) return DXGI_ERROR_INVALID_CALL;
    if (format != DXGI_FORMAT_UNKNOWN && !displayFormat(format)) return DXGI_ERROR_INVALID_CALL;
    if (width == 0 || height == 0) {
      platform::window::Rect client;
      if (!platform::window::GetClientRect(desc_.OutputWindow, &client)) return DXGI_ERROR_INVALID_CALL;
      if (width == 0) width = static_cast<UINT>(client.right);
      if (height == 0) height = static_cast<UINT>(client.bottom);
    }
    DXGI_SWAP_CHAIN_DESC next = desc_;
    if (count) next.BufferCount = count;
    next.BufferDesc.Width = width;
    next.BufferDesc.Height = height;
    if (format != DXGI_FORMAT_UNKNOWN) next.BufferDesc.Format = format;
    const DXGI_SWAP_CHAIN_DESC before = desc_;
    desc_ = next;
    if (!makeBuffer()) {
      desc_ = before;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) override {
    if (const HRESULT hr = core_->check("CheckColorSpaceSupport"); FAILED(hr)) return hr;
    if (!support) return E_INVALIDARG;
    *support = supported(colorSpace) ? DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT : 0;
    return S_OK;
  }

  HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) override {
    if (const HRESULT hr = core_->check("SetColorSpace1"); FAILED(hr)) return hr;
    if (!supported(colorSpace)) return E_INVALIDARG;
    recordColorSpace(desc_.OutputWindow, colorSpace);
    return S_OK;
  }

  HRESULT SetHDRMetaData(DXGI_HDR_METADATA_TYPE type, UINT size, void* metadata) override {
    if (const HRESULT hr = core_->check("SetHDRMetaData"); FAILED(hr)) return hr;
    if (type == DXGI_HDR_METADATA_TYPE_NONE) {
      recordMetadata(desc_.OutputWindow, type, nullptr, 0);
      return S_OK;
    }
    if (type != DXGI_HDR_METADATA_TYPE_HDR10 || size != sizeof(DXGI_HDR_METADATA_HDR10) || !metadata)
      return E_INVALIDARG;
    recordMetadata(desc_.OutputWindow, type, static_cast<const uint8_t*>(metadata), size);
    return S_OK;
  }

 private:
  // Colour space 0 always; HDR10 where an output of the adapter is in HDR10 mode.
  bool supported(DXGI_COLOR_SPACE_TYPE colorSpace) const {
    if (colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709) return true;
    if (colorSpace != DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) return false;
    for (const OutputConfig& o : core_->adapter.outputs)
      if (o.colorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020) return true;
    return false;
  }

  CorePtr core_;
  DXGI_SWAP_CHAIN_DESC desc_;
  Ref<TextureImpl> buffer_;
};

}  // namespace

HRESULT makeSwapChain(const CorePtr& core, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out) {
  if (core->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!platform::window::IsWindow(desc.OutputWindow) || desc.BufferCount < 1 || desc.BufferCount > 16 ||
      !displayFormat(desc.BufferDesc.Format) || desc.SampleDesc.Count != 1 ||
      !(desc.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT))
    return DXGI_ERROR_INVALID_CALL;
  DXGI_SWAP_CHAIN_DESC d = desc;
  if (d.BufferDesc.Width == 0 || d.BufferDesc.Height == 0) {
    platform::window::Rect client;
    if (!platform::window::GetClientRect(d.OutputWindow, &client)) return DXGI_ERROR_INVALID_CALL;
    if (d.BufferDesc.Width == 0) d.BufferDesc.Width = static_cast<UINT>(client.right);
    if (d.BufferDesc.Height == 0) d.BufferDesc.Height = static_cast<UINT>(client.bottom);
  }
  if (d.BufferDesc.Width > 16384 || d.BufferDesc.Height > 16384) return DXGI_ERROR_INVALID_CALL;
  auto* chain = new (std::nothrow) SwapChainImpl(core, d);
  if (!chain) return E_OUTOFMEMORY;
  if (!chain->makeBuffer()) {
    chain->Release();
    return E_OUTOFMEMORY;
  }
  recordColorSpace(d.OutputWindow, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
  recordMetadata(d.OutputWindow, DXGI_HDR_METADATA_TYPE_NONE, nullptr, 0);
  *out = chain;
  return S_OK;
}

}  // namespace platform::d3d11::detail
