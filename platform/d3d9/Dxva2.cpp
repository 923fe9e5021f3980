// The DXVA2 device manager and video processors of the stand-in.
#include "platform/d3d9/Dxva2.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/d3d9/Objects.h"

namespace platform::d3d9 {
namespace detail {
namespace {

// The decoders of the device's adapter (a copy of its configuration).
class DecoderServiceImpl : public RefCounted<IDirectXVideoDecoderService> {
 public:
  explicit DecoderServiceImpl(std::vector<DecoderDeviceConfig> decoders) : decoders_(std::move(decoders)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IDirectXVideoDecoderService || iid == IID_IDirectXVideoAccelerationService || iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IDirectXVideoDecoderService*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) override {
    D3D9_STANDIN_INJECT("GetDecoderDeviceGuids");
    if (!count || !guids) return E_INVALIDARG;
    *guids = static_cast<GUID*>(std::malloc(sizeof(GUID) * (decoders_.empty() ? 1 : decoders_.size())));
    if (!*guids) return E_OUTOFMEMORY;
    *count = static_cast<UINT>(decoders_.size());
    for (size_t i = 0; i < decoders_.size(); ++i) (*guids)[i] = decoders_[i].guid;
    return S_OK;
  }

  HRESULT GetDecoderRenderTargets(REFIID guid, UINT* count, D3DFORMAT** formats) override {
    D3D9_STANDIN_INJECT("GetDecoderRenderTargets");
    if (!count || !formats) return E_INVALIDARG;
    for (const DecoderDeviceConfig& decoder : decoders_) {
      if (!(decoder.guid == guid)) continue;
      const size_t n = decoder.renderTargets.size();
      *formats = static_cast<D3DFORMAT*>(std::malloc(sizeof(D3DFORMAT) * (n ? n : 1)));
      if (!*formats) return E_OUTOFMEMORY;
      *count = static_cast<UINT>(n);
      for (size_t i = 0; i < n; ++i) (*formats)[i] = decoder.renderTargets[i];
      return S_OK;
    }
    return E_INVALIDARG;
  }

 private:
  std::vector<DecoderDeviceConfig> decoders_;
};

HRESULT makeVideoService(IDirect3DDevice9* device, REFIID iid, void** service);

class DeviceManagerImpl : public RefCounted<IDirect3DDeviceManager9> {
 public:
  explicit DeviceManagerImpl(UINT token) : token_(token) {}
  ~DeviceManagerImpl() override {
    if (device_) device_->Release();
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IDirect3DDeviceManager9 || iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IDirect3DDeviceManager9*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT ResetDevice(IDirect3DDevice9* device, UINT token) override {
    D3D9_STANDIN_INJECT("ResetDevice");
    if (!device || token != token_) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    device->AddRef();
    if (device_) device_->Release();
    device_ = device;
    ++generation_;
    return S_OK;
  }

  // A handle is the device generation it was opened on; a handle from before
  // the last ResetDevice is stale and must be reopened.
  HRESULT OpenDeviceHandle(HANDLE* handle) override {
    D3D9_STANDIN_INJECT("OpenDeviceHandle");
    std::lock_guard lock(mutex_);
    if (!handle) return E_INVALIDARG;
    if (!device_) return E_FAIL;
    *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(generation_));
    return S_OK;
  }

  HRESULT CloseDeviceHandle(HANDLE) override { return S_OK; }

  HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** device, int32_t) override {
    std::lock_guard lock(mutex_);
    if (!device) return E_INVALIDARG;
    if (!device_ || reinterpret_cast<uintptr_t>(handle) != generation_) return E_INVALIDARG;
    device_->AddRef();
    *device = device_;
    return S_OK;
  }

  HRESULT UnlockDevice(HANDLE, int32_t) override { return S_OK; }

  HRESULT GetVideoService(HANDLE handle, REFIID iid, void** service) override {
    D3D9_STANDIN_INJECT("GetVideoService");
    IDirect3DDevice9* device = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!service) return E_INVALIDARG;
      if (!device_ || reinterpret_cast<uintptr_t>(handle) != generation_) return E_INVALIDARG;
      device = device_;
      device->AddRef();
    }
    const HRESULT hr = makeVideoService(device, iid, service);
    device->Release();
    return hr;
  }

 private:
  std::mutex mutex_;
  UINT token_;
  IDirect3DDevice9* device_ = nullptr;
  uintptr_t generation_ = 0;
};

bool describesYuv(const DXVA2_VideoDesc* desc) {
  return desc && (desc->Format == D3DFMT_NV12 || desc->Format == D3DFMT_P010) && desc->SampleWidth > 0 &&
         desc->SampleHeight > 0;
}

class VideoProcessorImpl : public RefCounted<IDirectXVideoProcessor> {
 public:
  VideoProcessorImpl(IDirect3DDevice9* device, const DXVA2_VideoDesc& desc) : device_(device), desc_(desc) {
    device_->AddRef();
  }
  ~VideoProcessorImpl() override { device_->Release(); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetProcAmpRange(UINT cap, DXVA2_ValueRange* range) override {
    D3D9_STANDIN_INJECT("GetProcAmpRange");
    if (!range) return E_INVALIDARG;
    // Brightness and hue default to 0, contrast and saturation to 1.
    switch (cap) {
      case DXVA2_ProcAmp_Brightness: *range = {{0, -100}, {0, 100}, {0, 0}, {0, 1}}; return S_OK;
      case DXVA2_ProcAmp_Contrast: *range = {{0, 0}, {0, 10}, {0, 1}, {0x1000, 0}}; return S_OK;
      case DXVA2_ProcAmp_Hue: *range = {{0, -180}, {0, 180}, {0, 0}, {0, 1}}; return S_OK;
      case DXVA2_ProcAmp_Saturation: *range = {{0, 0}, {0, 10}, {0, 1}, {0x1000, 0}}; return S_OK;
      default: return E_INVALIDARG;
    }
  }

  HRESULT VideoProcessBlt(IDirect3DSurface9* renderTarget, const DXVA2_VideoProcessBltParams* params,
                          const DXVA2_VideoSample* samples, UINT count, HANDLE*) override {
    D3D9_STANDIN_INJECT("VideoProcessBlt");
    auto* target = dynamic_cast<SurfaceImpl*>(renderTarget);
    if (!target || !params || !samples || count != 1 || !target->isRenderTarget() || !isRgbFormat(target->format()))
      return E_INVALIDARG;
    auto* source = dynamic_cast<SurfaceImpl*>(samples[0].SrcSurface);
    if (!source || source->format() != desc_.Format || source->owner() != target->owner()) return E_INVALIDARG;
    const RECT& sr = samples[0].SrcRect;
    const RECT& dr = samples[0].DstRect;
    auto fits = [](const RECT& r, const SurfaceImpl& s) {
      return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
             r.right <= static_cast<int32_t>(s.width()) && r.bottom <= static_cast<int32_t>(s.height());
    };
    if (!fits(sr, *source) || !fits(dr, *target)) return E_INVALIDARG;
    const bool bt709 = samples[0].SampleFormat.VideoTransferMatrix == DXVA2_VideoTransferMatrix_BT709;
    blit(*source, sr, *target, dr, D3DTEXF_LINEAR, bt709 ? bt709Matrix() : bt601Matrix());
    return S_OK;
  }

 private:
  IDirect3DDevice9* device_;
  DXVA2_VideoDesc desc_;
};

class VideoProcessorServiceImpl : public RefCounted<IDirectXVideoProcessorService> {
 public:
  explicit VideoProcessorServiceImpl(IDirect3DDevice9* device) : device_(device), state_(deviceStateOf(device)) {
    device_->AddRef();
  }
  ~VideoProcessorServiceImpl() override { device_->Release(); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == IID_IDirectXVideoProcessorService || iid == IID_IDirectXVideoAccelerationService ||
        iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IDirectXVideoProcessorService*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT GetVideoProcessorDeviceGuids(const DXVA2_VideoDesc* desc, UINT* count, GUID** guids) override {
    D3D9_STANDIN_INJECT("GetVideoProcessorDeviceGuids");
    if (!count || !guids || !describesYuv(desc)) return E_INVALIDARG;
    const auto& list = state_->adapter.videoProcessors;
    *count = static_cast<UINT>(list.size());
    *guids = static_cast<GUID*>(std::malloc(sizeof(GUID) * (list.empty() ? 1 : list.size())));
    if (!*guids) return E_OUTOFMEMORY;
    for (size_t i = 0; i < list.size(); ++i) (*guids)[i] = list[i].guid;
    return S_OK;
  }

  HRESULT GetVideoProcessorCaps(REFIID guid, const DXVA2_VideoDesc* desc, D3DFORMAT, DXVA2_VideoProcessorCaps* caps) override {
    D3D9_STANDIN_INJECT("GetVideoProcessorCaps");
    const VideoProcessorConfig* p = find(guid);
    if (!p || !caps || !describesYuv(desc)) return E_INVALIDARG;
    *caps = DXVA2_VideoProcessorCaps{};
    caps->InputPool = D3DPOOL_DEFAULT;
    caps->ProcAmpControlCaps = DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Contrast | DXVA2_ProcAmp_Hue |
                               DXVA2_ProcAmp_Saturation;
    caps->VideoProcessorOperations = p->yuvToRgb ? DXVA2_VideoProcess_YUV2RGB : 0;
    return S_OK;
  }

  HRESULT GetVideoProcessorRenderTargets(REFIID guid, const DXVA2_VideoDesc* desc, UINT* count,
                                         D3DFORMAT** formats) override {
    D3D9_STANDIN_INJECT("GetVideoProcessorRenderTargets");
    const VideoProcessorConfig* p = find(guid);
    if (!p || !count || !formats || !describesYuv(desc)) return E_INVALIDARG;
    *formats = static_cast<D3DFORMAT*>(std::malloc(sizeof(D3DFORMAT) * 2));
    if (!*formats) return E_OUTOFMEMORY;
    *count = 0;
    if (p->rgbRenderTarget) (*formats)[(*count)++] = D3DFMT_A8R8G8B8;
    (*formats)[(*count)++] = D3DFMT_X8R8G8B8;
    return S_OK;
  }

  HRESULT CreateVideoProcessor(REFIID guid, const DXVA2_VideoDesc* desc, D3DFORMAT renderTargetFormat, UINT,
                               IDirectXVideoProcessor** processor) override {
    D3D9_STANDIN_INJECT("CreateVideoProcessor");
    const VideoProcessorConfig* p = find(guid);
    if (!p || !processor || !describesYuv(desc) || !p->yuvToRgb) return E_INVALIDARG;
    if (renderTargetFormat != D3DFMT_X8R8G8B8 && !(renderTargetFormat == D3DFMT_A8R8G8B8 && p->rgbRenderTarget))
      return E_INVALIDARG;
    *processor = new VideoProcessorImpl(device_, *desc);
    return S_OK;
  }

 private:
  const VideoProcessorConfig* find(const GUID& guid) const {
    for (const auto& p : state_->adapter.videoProcessors)
      if (p.guid == guid) return &p;
    return nullptr;
  }

  IDirect3DDevice9* device_;
  DeviceState* state_;
};

HRESULT makeVideoService(IDirect3DDevice9* device, REFIID iid, void** service) {
  DeviceState* state = deviceStateOf(device);
  if (!device || !service || !state) return E_INVALIDARG;
  if (iid == IID_IDirectXVideoDecoderService) {
    *service = static_cast<IDirectXVideoDecoderService*>(new DecoderServiceImpl(state->adapter.decoderDevices));
    return S_OK;
  }
  if (iid == IID_IDirectXVideoProcessorService || iid == IID_IDirectXVideoAccelerationService) {
    *service = static_cast<IDirectXVideoProcessorService*>(new VideoProcessorServiceImpl(device));
    return S_OK;
  }
  return E_NOINTERFACE;
}

}  // namespace
}  // namespace detail

const GUID kStandInVideoProcessorGuid = {0x56616E74, 0x656C, 0x5650, {0x72, 0x6F, 0x63, 0x65, 0x73, 0x73, 0x6F, 0x72}};

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager) {
  D3D9_STANDIN_INJECT("DXVA2CreateDirect3DDeviceManager9");
  if (!resetToken || !manager) return E_INVALIDARG;
  static std::atomic<UINT> nextToken{0x5A17};
  *resetToken = nextToken.fetch_add(1);
  *manager = new detail::DeviceManagerImpl(*resetToken);
  return S_OK;
}

HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, REFIID iid, void** service) {
  D3D9_STANDIN_INJECT("DXVA2CreateVideoService");
  if (!device || !service || !detail::deviceStateOf(device)) return E_INVALIDARG;
  return detail::makeVideoService(device, iid, service);
}

}  // namespace platform::d3d9
