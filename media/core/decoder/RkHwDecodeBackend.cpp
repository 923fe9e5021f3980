/*
 * Puts the build-dependent FFmpeg calls of hardware decoding behind virtual methods and shares one
 * replaceable instance across the process. A decoder checks hasHwConfig, binds a device context,
 * installs a format callback, and then sends and receives through the same object. Here
 * allocDeviceContext yields no context, while sending and receiving go straight to libavcodec.
 */
#include "media/core/decoder/RkHwDecodeBackend.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The pixel format and the device type have different names for Direct3D 11, "d3d11" and
// "d3d11va". The format names must match those the two callbacks below look for.
const char* formatName(RkHwDeviceKind kind) { return kind == RkHwDeviceKind::Dxva2 ? "dxva2_vld" : "d3d11"; }
const char* deviceTypeName(RkHwDeviceKind kind) { return kind == RkHwDeviceKind::Dxva2 ? "dxva2" : "d3d11va"; }

// FFmpeg's formats are compared by name: the numbers differ between its
// releases, and the core's own numbers are those of an older release.
AVPixelFormat chooseFrom(const AVPixelFormat* offered, const char* wanted) {
  // FFmpeg ends the offered list with AV_PIX_FMT_NONE, so no length is needed.
  for (const AVPixelFormat* f = offered; f && *f != AV_PIX_FMT_NONE; ++f) {
    const char* name = av_get_pix_fmt_name(*f);
    if (name && std::strcmp(name, wanted) == 0) return *f;
  }
  // Returning no format makes FFmpeg's setup fail rather than fall back to a software format,
  // whose frames would not carry the surfaces finishFrame expects.
  return AV_PIX_FMT_NONE;
}
// get_format is a plain function pointer, so each kind has its own function instead of a captured
// argument.
AVPixelFormat chooseDxva2(AVCodecContext*, const AVPixelFormat* offered) { return chooseFrom(offered, "dxva2_vld"); }
AVPixelFormat chooseD3D11(AVCodecContext*, const AVPixelFormat* offered) { return chooseFrom(offered, "d3d11"); }

std::mutex g_mutex;
std::shared_ptr<RkHwDecodeBackend> g_backend;

}  // namespace

bool RkHwDecodeBackend::hasHwConfig(const AVCodec* codec, RkHwDeviceKind kind) {
  if (!codec) return false;
  const AVHWDeviceType wantedType = av_hwdevice_find_type_by_name(deviceTypeName(kind));
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (!config) return false;
    const char* name = av_get_pix_fmt_name(config->pix_fmt);
    // An unknown device type name gives AV_HWDEVICE_TYPE_NONE; the explicit test stops it from
    // matching a configuration that needs no device.
    if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && wantedType != AV_HWDEVICE_TYPE_NONE &&
        config->device_type == wantedType && name && std::strcmp(name, formatName(kind)) == 0)
      return true;
  }
}

AVBufferRef* RkHwDecodeBackend::allocDeviceContext(RkHwDeviceKind, void* device, void (*release)(void*)) {
  // Handing a device to FFmpeg's DXVA2 or Direct3D 11 device context needs
  // that context's platform structures, which an FFmpeg without these device
  // types does not have: no context can be made here.
  if (release && device) release(device);
  return nullptr;
}

int RkHwDecodeBackend::initDeviceContext(AVBufferRef* deviceContext) { return av_hwdevice_ctx_init(deviceContext); }

void* RkHwDecodeBackend::derivedVideoDevice(AVBufferRef*) { return nullptr; }

void RkHwDecodeBackend::installFormatChoice(AVCodecContext* context, RkHwDeviceKind kind) {
  context->get_format = kind == RkHwDeviceKind::Dxva2 ? &chooseDxva2 : &chooseD3D11;
}

int RkHwDecodeBackend::sendPacket(AVCodecContext* context, const AVPacket* packet) {
  return avcodec_send_packet(context, packet);
}

int RkHwDecodeBackend::receiveFrame(AVCodecContext* context, AVFrame* frame, RkHwDeviceKind) {
  return avcodec_receive_frame(context, frame);
}

std::shared_ptr<RkHwDecodeBackend> rkHwDecodeBackend() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Created on first use, and again after a null was installed. The caller shares ownership, so a
  // decoder keeps its backend alive even when another one is installed later.
  if (!g_backend) g_backend = std::make_shared<RkHwDecodeBackend>();
  return g_backend;
}

void rkSetHwDecodeBackendForTesting(std::shared_ptr<RkHwDecodeBackend> backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_backend = std::move(backend);
}
