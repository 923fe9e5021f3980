/*
 * Decodes video in hardware through Direct3D 11 on a device borrowed from the renderer. The base
 * class is given the device kind and asks this class for the expected device type and the binding.
 * Binding goes in steps, each needing the one before: get the device interface, wrap it in a
 * device context, initialise that, then ask the renderer library whether the stream can be
 * decoded.
 */
#include "media/core/decoder/RkD3D11Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {
constexpr const char* kD3D11DecoderTag = "RkD3D11Decoder";
}

const RkInterfaceId& rkIidID3D11Device() {
  static const RkInterfaceId iid = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
  return iid;
}

RkD3D11Decoder::RkD3D11Decoder() : RkHwVideoDecoderBase(kD3D11DecoderTag, RkHwDeviceKind::D3D11) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kD3D11DecoderTag, "Constructor.");
}

RkD3D11Decoder::~RkD3D11Decoder() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kD3D11DecoderTag, "Destructor."); }

int RkD3D11Decoder::expectedDeviceType() const { return RK_VIDEO_DEVICE_D3D11; }

// `device` must not be null, and `context_` must already describe the stream, since the support
// check reads its codec id, profile and pixel format. Each failure undoes only what exists so far.
int RkD3D11Decoder::bindDevice(IRkVideoDevice* device) {
  void* d3d11Device = nullptr;
  if (!device->QueryInterface(rkIidID3D11Device(), &d3d11Device) || !d3d11Device) {
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  // The Direct3D 11 device belongs to the video device, which outlives the
  // decoders made on it.
  deviceRef_ = backend_->allocDeviceContext(RkHwDeviceKind::D3D11, d3d11Device, nullptr);
  if (!deviceRef_) {
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  // From here on `deviceRef_` is held, so failure paths drop it as well as the context.
  if (backend_->initDeviceContext(deviceRef_) < 0) {
    freeContext();
    dropDeviceReference();
    return RK_ERROR_GENERAL_FAILED;
  }
  // The module cache loads the renderer library once per process, under its
  // lock, and remembers the entry point.
  auto checkSupport = reinterpret_cast<RkCheckSupportFn>(rkDX11RendererModuleCache().symbol("CheckSupport", true));
  // A missing entry point counts as no support. The check comes last because its video device is
  // derived from `deviceRef_`.
  if (!checkSupport ||
      !checkSupport(static_cast<ID3D11VideoDevice*>(backend_->derivedVideoDevice(deviceRef_)), context_->codec_id,
                    context_->hwaccel_flags, context_->profile, context_->pix_fmt)) {
    freeContext();
    dropDeviceReference();
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}
