/*
 * Ties the shared hardware decoder base to a Direct3D 9 device for DXVA2 decoding. bindDevice gets
 * the device manager from the video device, lets checkDecoderSupport find out whether the driver
 * has a mode and an output format for the stream, and only then wraps the manager in a device
 * context. The manager's COM reference moves along that path: bindDevice holds it first, the
 * device context afterwards. Packets then go through sendToCodec, which adds a single retry to the
 * base class's sending.
 */
#include "media/core/decoder/RkDxva2Decoder.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "platform/d3d9/Dxva2.h"

using namespace platform::d3d9;

namespace {
constexpr const char* kDxva2DecoderTag = "RkDxva2Decoder";

// Pairs a decoder GUID with a codec. A codec may have several rows, and one GUID may serve two
// codecs, as with the VC-1 and WMV3 rows.
struct Dxva2Mode {
  GUID guid;
  AVCodecID codec;
  std::vector<int> profiles;  // empty: any profile
};

constexpr GUID guidOf(uint32_t a, uint16_t b, uint16_t c, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4,
                      uint8_t d5, uint8_t d6, uint8_t d7) {
  return GUID{a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
}

// In the order FFmpeg's own DXVA2 mode table tries them.
const std::vector<Dxva2Mode>& modes() {
  // Built at the first call and shared by later ones. checkDecoderSupport wants only a yes or no,
  // so the row order affects how soon its search ends, not the answer.
  static const std::vector<Dxva2Mode> table = {
      {guidOf(0xee27417f, 0x5e28, 0x4e65, 0xbe, 0xea, 0x1d, 0x26, 0xb5, 0x08, 0xad, 0xc9), AV_CODEC_ID_MPEG2VIDEO,
       {FF_PROFILE_MPEG2_SIMPLE, FF_PROFILE_MPEG2_MAIN}},
      {guidOf(0x86695f12, 0x340e, 0x4f04, 0x9f, 0xd3, 0x92, 0x53, 0xdd, 0x32, 0x74, 0x60), AV_CODEC_ID_MPEG2VIDEO,
       {FF_PROFILE_MPEG2_SIMPLE, FF_PROFILE_MPEG2_MAIN}},
      {guidOf(0x1b81be69, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_H264,
       {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
      {guidOf(0x1b81be68, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_H264,
       {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
      {guidOf(0x604f8e68, 0x4951, 0x4c54, 0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6), AV_CODEC_ID_H264,
       {FF_PROFILE_H264_CONSTRAINED_BASELINE, FF_PROFILE_H264_MAIN, FF_PROFILE_H264_HIGH}},
      {guidOf(0x1b81bea4, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_VC1, {}},
      {guidOf(0x1b81bea4, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_WMV3, {}},
      {guidOf(0x1b81bea3, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_VC1, {}},
      {guidOf(0x1b81bea3, 0xa0c7, 0x11d3, 0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5), AV_CODEC_ID_WMV3, {}},
      {guidOf(0x107af0e0, 0xef1a, 0x4d19, 0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13), AV_CODEC_ID_HEVC,
       {FF_PROFILE_HEVC_MAIN_10}},
      {guidOf(0x5b11d51b, 0x2f4c, 0x4452, 0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0), AV_CODEC_ID_HEVC,
       {FF_PROFILE_HEVC_MAIN}},
      {guidOf(0x463707f8, 0xa1d0, 0x4585, 0x87, 0x6d, 0x83, 0xaa, 0x6d, 0x60, 0xb8, 0x9e), AV_CODEC_ID_VP9,
       {FF_PROFILE_VP9_0}},
      {guidOf(0xa4c749ef, 0x6ecf, 0x48aa, 0x84, 0x48, 0x50, 0xa7, 0xa1, 0x16, 0x5f, 0xf7), AV_CODEC_ID_VP9,
       {FF_PROFILE_VP9_2}},
  };
  return table;
}

// Has the form of the free callback that allocDeviceContext takes, and gives back the reference
// bindDevice got from QueryInterface.
void releaseManager(void* manager) { static_cast<IDirect3DDeviceManager9*>(manager)->Release(); }

bool isTenBit420(int pixelFormat) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(pixelFormat));
  // Only this exact layout counts as ten bit. Another ten-bit format, or a value FFmpeg has no
  // name for, gives false and leads to NV12.
  return name && std::strcmp(name, "yuv420p10le") == 0;
}
}  // namespace

RkDxva2Decoder::RkDxva2Decoder() : RkHwVideoDecoderBase(kDxva2DecoderTag, RkHwDeviceKind::Dxva2) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDxva2DecoderTag, "Constructor.");
}

RkDxva2Decoder::~RkDxva2Decoder() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDxva2DecoderTag, "Destructor."); }

int RkDxva2Decoder::expectedDeviceType() const { return RK_VIDEO_DEVICE_D3D9; }

// Searches for a table row that passes four tests in turn: codec, profile, offered by the driver,
// able to render to the wanted surface format. The codec context must already hold the codec id,
// profile and pixel format. An HEVC Main 10 stream in yuv420p10le, for instance, needs the Main 10
// GUID with P010 among its targets.
bool RkDxva2Decoder::checkDecoderSupport(IDirect3DDeviceManager9* manager) {
  if (!manager || !context_) return false;
  HANDLE handle = nullptr;
  if (FAILED(manager->OpenDeviceHandle(&handle))) return false;
  IDirectXVideoDecoderService* service = nullptr;
  const HRESULT got =
      manager->GetVideoService(handle, IID_IDirectXVideoDecoderService, reinterpret_cast<void**>(&service));
  // The handle is needed only to obtain the service. Closing it before the result is tested covers
  // success and failure with one call.
  manager->CloseDeviceHandle(handle);
  if (FAILED(got) || !service) return false;
  UINT count = 0;
  GUID* guids = nullptr;
  if (FAILED(service->GetDecoderDeviceGuids(&count, &guids))) {
    service->Release();
    return false;
  }
  const D3DFORMAT wanted = isTenBit420(context_->pix_fmt) ? D3DFMT_P010 : D3DFMT_NV12;
  bool supported = false;
  for (const Dxva2Mode& mode : modes()) {
    if (mode.codec != context_->codec_id) continue;
    // The profile is not compared when the row lists none, as for VC-1, or when the codec context
    // explicitly allows a mismatch.
    if (!mode.profiles.empty() && !(context_->hwaccel_flags & AV_HWACCEL_FLAG_ALLOW_PROFILE_MISMATCH)) {
      bool listed = false;
      for (int profile : mode.profiles) listed = listed || profile == context_->profile;
      if (!listed) continue;
    }
    bool offered = false;
    for (UINT i = 0; i < count && !offered; ++i) offered = guids[i] == mode.guid;
    if (!offered) continue;
    UINT targetCount = 0;
    D3DFORMAT* targets = nullptr;
    // A failure here rules out this mode alone; a later row for the same codec may still fit.
    if (FAILED(service->GetDecoderRenderTargets(mode.guid, &targetCount, &targets))) continue;
    for (UINT i = 0; i < targetCount && !supported; ++i) supported = targets[i] == wanted;
    // Each target list belongs to one round and is freed before the loop can end. The GUID list is
    // compared in every round, so it is freed after the loop.
    CoTaskMemFree(targets);
    if (supported) break;
  }
  service->Release();
  CoTaskMemFree(guids);
  return supported;
}

// Each failure path frees the codec context, so a decoder that could not be bound does not keep
// one that looks usable.
int RkDxva2Decoder::bindDevice(IRkVideoDevice* device) {
  void* manager = nullptr;
  // A zero result means failure here, the reverse of COM's usual HRESULT, where S_OK is 0.
  if (!device->QueryInterface(rkInterfaceId(IID_IDirect3DDeviceManager9), &manager) || !manager) {
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  auto* deviceManager = static_cast<IDirect3DDeviceManager9*>(manager);
  if (!checkDecoderSupport(deviceManager)) {
    // No device context has taken over the reference yet, so it is given back by hand.
    deviceManager->Release();
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  // From here the device context owns the manager's reference.
  deviceRef_ = backend_->allocDeviceContext(RkHwDeviceKind::Dxva2, deviceManager, &releaseManager);
  if (!deviceRef_) {
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  if (backend_->initDeviceContext(deviceRef_) < 0) {
    freeContext();
    // The manager is not released directly on this path: the device context owns it and calls
    // releaseManager when its last reference goes. A Release here as well would count down twice.
    dropDeviceReference();
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}

int RkDxva2Decoder::sendToCodec(AVPacket* packet) {
  // The driver may refuse a packet once while it is busy; the same packet
  // is sent a second time before the failure counts.
  const int sent = RkHwVideoDecoderBase::sendToCodec(packet);
  // Only AVERROR(EPERM) earns the second try. Success and any other code, AVERROR(EAGAIN)
  // included, go back to the caller unchanged, and so does the second result, even if it is EPERM
  // again.
  if (sent != AVERROR(EPERM)) return sent;
  return RkHwVideoDecoderBase::sendToCodec(packet);
}
