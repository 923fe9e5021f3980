/*
 * Turns a decoded Direct3D surface into the layer's RGB picture on the device itself. Convert
 * reads the surface format, CheckParam keeps or rebuilds the video processor for that format and
 * size, and Process does the blit. With no processor, videoProcessor_ stays null and Process uses
 * StretchRect instead, provided the video device reports that it can convert the format. The
 * processor is the state carried from frame to frame.
 */
#include "media/core/renderer/video/d3d9/RkConvertD3D9DXVA2.h"

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/renderer/video/d3d9/RkTextureD3D9.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

using namespace platform::d3d9;

namespace {

constexpr const char* kConvertD3D9DXVA2Tag = "RkPlayerCore.RkConvertD3D9YUV";
constexpr int kConvertD3D9DXVA2ColorSpaceBt709 = 1;

unsigned convertD3D9DXVA2Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

}  // namespace

RkConvertD3D9DXVA2::RkConvertD3D9DXVA2(IRkVideoDevice* videoDevice)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)) {}

// rkQueryD3D9Device hands over a reference, which is given back here after the processor made on
// that device.
RkConvertD3D9DXVA2::~RkConvertD3D9DXVA2() {
  rkSafeRelease(videoProcessor_);
  rkSafeRelease(device_);
}

int RkConvertD3D9DXVA2::GetPixelFormat() { return RK_PIX_FMT_DXVA2_VLD; }

bool RkConvertD3D9DXVA2::Convert(RkFrame* frame, RkTextureD3D9* target) {
  if (!frame || !target || !device_) return false;
  // By FFmpeg's convention a DXVA2 frame keeps its surface pointer in data[3], not pixels. The
  // surface is borrowed from the frame, so it isn't released here.
  auto* source = reinterpret_cast<IDirect3DSurface9*>(frame->data[3]);
  if (!source) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, nullptr == src_surface");
    return false;
  }
  // RK_PIX_FMT_DXVA2_VLD doesn't tell 8-bit NV12 from 10-bit P010, so the layout has to be read
  // from the surface.
  D3DSURFACE_DESC desc{};
  const HRESULT hr = source->GetDesc(&desc);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, GetDesc hr == 0x%08X",
                convertD3D9DXVA2Hex(hr));
    return false;
  }
  int format;
  if (desc.Format == D3DFMT_NV12) {
    format = RK_PIX_FMT_NV12;
  } else if (desc.Format == D3DFMT_P010) {
    format = RK_PIX_FMT_P010LE;
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, format error");
    return false;
  }
  if (!CheckParam(format, frame->width, frame->height)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, init error");
    return false;
  }
  return Process(frame, source, target);
}

// A processor is tied to the format and size it was made for, so 1920x1080 NV12 followed by
// 1920x1080 P010 rebuilds it. The three fields are written only after success and count only while
// videoProcessor_ is set.
bool RkConvertD3D9DXVA2::CheckParam(int format, int width, int height) {
  if (videoProcessor_ && surfaceFormat_ == format && width_ == width && height_ == height) return true;
  // No processor yet, or one for another format or size: search again (also
  // at every frame while the StretchRect path stands in for a processor).
  rkSafeRelease(videoProcessor_);
  if (!CreateVideoProcessorService(format, width, height)) return false;
  surfaceFormat_ = format;
  width_ = width;
  height_ = height;
  return true;
}

// Walks the processor devices in the order the service lists them and keeps the first that can
// turn YUV into RGB, can render to A8R8G8B8 and is really created. A failed step isn't an error by
// itself: the result then rests on the StretchRect support asked for at the end.
bool RkConvertD3D9DXVA2::CreateVideoProcessorService(int format, int width, int height) {
  auto createService = reinterpret_cast<DXVA2CreateVideoServiceFn>(
      rkDxva2ServiceModuleCache().symbol("DXVA2CreateVideoService", true));
  if (!createService) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, nullptr == Fun_CreateService");
  } else if (width > 0 && height > 0) {
    IDirectXVideoProcessorService* service = nullptr;
    if (SUCCEEDED(createService(device_, IID_IDirectXVideoProcessorService, reinterpret_cast<void**>(&service))) &&
        service) {
      DXVA2_VideoDesc desc{};
      desc.SampleWidth = static_cast<UINT>(width);
      desc.SampleHeight = static_cast<UINT>(height);
      desc.SampleFormat.SampleFormat = DXVA2_SampleProgressiveFrame;
      desc.SampleFormat.NominalRange = DXVA2_NominalRange_16_235;
      desc.Format = format == RK_PIX_FMT_NV12 ? D3DFMT_NV12 : D3DFMT_P010;
      desc.InputSampleFreq = {25, 1};
      desc.OutputFrameFreq = {25, 1};
      desc.UABProtectionLevel = 0;
      UINT count = 0;
      GUID* guids = nullptr;
      if (SUCCEEDED(service->GetVideoProcessorDeviceGuids(&desc, &count, &guids))) {
        for (UINT i = 0; i < count && !videoProcessor_; ++i) {
          DXVA2_VideoProcessorCaps caps{};
          if (FAILED(service->GetVideoProcessorCaps(guids[i], &desc, D3DFMT_A8R8G8B8, &caps)) ||
              !(caps.VideoProcessorOperations & DXVA2_VideoProcess_YUV2RGB))
            continue;
          UINT targetCount = 0;
          D3DFORMAT* targets = nullptr;
          if (FAILED(service->GetVideoProcessorRenderTargets(guids[i], &desc, &targetCount, &targets))) continue;
          bool rgb = false;
          for (UINT t = 0; t < targetCount; ++t) rgb = rgb || targets[t] == D3DFMT_A8R8G8B8;
          // The service allocates its lists with the COM allocator and the caller has to free
          // them, so this comes before the continue.
          CoTaskMemFree(targets);
          if (!rgb) continue;
          if (FAILED(service->CreateVideoProcessor(guids[i], &desc, D3DFMT_A8R8G8B8, 0, &videoProcessor_)))
            videoProcessor_ = nullptr;
        }
        CoTaskMemFree(guids);
      }
      service->Release();
    }
  }
  if (videoProcessor_) return true;
  return format == RK_PIX_FMT_NV12 ? videoDevice_->IsNV12ConversionSupported()
                                   : videoDevice_->IsP010ConversionSupported();
}

bool RkConvertD3D9DXVA2::Process(RkFrame* frame, IDirect3DSurface9* source, RkTextureD3D9* target) {
  IDirect3DSurface9* surface = nullptr;
  if (!target->GetService(IID_IDirect3DSurface9, reinterpret_cast<void**>(&surface))) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 GetService failed");
    return false;
  }
  // Limits the blit to the picture itself, as a decoder surface may be larger than the frame, for
  // example padded to 1088 rows for 1080.
  const RECT rect{0, 0, frame->width, frame->height};
  HRESULT hr;
  if (videoProcessor_) {
    DXVA2_ValueRange brightness{}, contrast{}, hue{}, saturation{};
    videoProcessor_->GetProcAmpRange(DXVA2_ProcAmp_Brightness, &brightness);
    videoProcessor_->GetProcAmpRange(DXVA2_ProcAmp_Contrast, &contrast);
    videoProcessor_->GetProcAmpRange(DXVA2_ProcAmp_Hue, &hue);
    videoProcessor_->GetProcAmpRange(DXVA2_ProcAmp_Saturation, &saturation);
    DXVA2_VideoProcessBltParams blt{};
    blt.TargetFrame = 0;
    blt.TargetRect = rect;
    blt.ConstrictionSize = {frame->width, frame->height};
    blt.StreamingFlags = 0;
    blt.BackgroundColor = {0, 0, 0, 0xFFFF};
    blt.DestFormat.NominalRange = DXVA2_NominalRange_0_255;
    blt.ProcAmpValues = {brightness.DefaultValue, contrast.DefaultValue, hue.DefaultValue, saturation.DefaultValue};
    // DXVA2_Fixed32 holds the fraction first and the whole part second, so {0, 1} is 1.0, fully
    // opaque.
    blt.Alpha = {0, 1};
    DXVA2_VideoSample sample{};
    // TargetFrame 0 lies inside this span of 0 to 1000, which makes the one sample the current
    // picture.
    sample.Start = 0;
    sample.End = 1000;
    sample.SampleFormat.SampleFormat = DXVA2_SampleProgressiveFrame;
    sample.SampleFormat.VideoTransferMatrix =
        frame->colorSpace == kConvertD3D9DXVA2ColorSpaceBt709 ? DXVA2_VideoTransferMatrix_BT709
                                                              : DXVA2_VideoTransferMatrix_BT601;
    sample.SrcSurface = source;
    sample.SrcRect = rect;
    sample.DstRect = rect;
    sample.PlanarAlpha = {0, 1};
    hr = videoProcessor_->VideoProcessBlt(surface, &blt, &sample, 1, nullptr);
  } else {
    // With a null target rectangle the picture is stretched over the whole target surface. No
    // matrix can be passed here, so frame->colorSpace has no effect on this path.
    hr = device_->StretchRect(source, &rect, surface, nullptr, D3DTEXF_LINEAR);
  }
  surface->Release();
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kConvertD3D9DXVA2Tag, "DXVA2 convert failed, hr = 0x%08X, dx_video_processor_ : %p",
                convertD3D9DXVA2Hex(hr),
                static_cast<void*>(videoProcessor_));
    return false;
  }
  return true;
}
