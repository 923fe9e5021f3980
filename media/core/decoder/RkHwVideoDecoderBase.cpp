/*
 * Opens an FFmpeg decoder on the renderer's device and turns its output into frames that refer to
 * device surfaces. open() checks the device, creates the context, lets the subclass bind
 * deviceRef_, and then opens the codec with the hardware format callback. Packets and frames pass
 * through backend_. close() leaves deviceRef_ held; the next open that reaches binding, or the
 * destructor, drops it.
 */
#include "media/core/decoder/RkHwVideoDecoderBase.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaRecords.h"

// The backend is fixed at construction, so installing another one affects only decoders created
// afterwards.
RkHwVideoDecoderBase::RkHwVideoDecoderBase(const char* tag, RkHwDeviceKind kind)
    : RkFFmpegDecoderBase(tag, true), kind_(kind), backend_(rkHwDecodeBackend()) {}

RkHwVideoDecoderBase::~RkHwVideoDecoderBase() {
  // The context goes first because it holds its own reference to the device context. The base
  // destructor's second freeContext then finds null.
  freeContext();
  dropDeviceReference();
}

void RkHwVideoDecoderBase::dropDeviceReference() {
  if (deviceRef_) av_buffer_unref(&deviceRef_);
  deviceRef_ = nullptr;
}

int RkHwVideoDecoderBase::createContextAndCheck() {
  const int created = createContext();
  if (created != RK_OK) return created;
  const AVCodec* codec = avcodec_find_decoder(context_->codec_id);
  if (!codec) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "avcodec_find_decoder failed, codec_id = %d",
                static_cast<int>(context_->codec_id));
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  if (!backend_->hasHwConfig(codec, kind_)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_, "no hw config found for this codec, codec_id = %d",
                static_cast<int>(context_->codec_id));
    freeContext();
    return RK_ERROR_GENERAL_FAILED;
  }
  return RK_OK;
}

int RkHwVideoDecoderBase::open() {
  int result = checkCanOpen();
  if (result != RK_OK) return result;
  auto* device = static_cast<IRkVideoDevice*>(config_.surface);
  // The surface is an untyped pointer, so it must really be an IRkVideoDevice. A wrong device type
  // is refused before anything is allocated.
  if (!device || device->GetDeviceType() != expectedDeviceType()) return RK_ERROR_GENERAL_FAILED;
  result = createContextAndCheck();
  if (result != RK_OK) return result;
  // A new open binds its own device context.
  dropDeviceReference();
  result = bindDevice(device);
  if (result != RK_OK) return result;
  // The codec context gets a second reference, which it releases itself when freed; deviceRef_
  // stays with this object.
  context_->hw_device_ctx = av_buffer_ref(deviceRef_);
  if (!context_->hw_device_ctx) {
    freeContext();
    dropDeviceReference();
    return RK_ERROR_GENERAL_NO_MEMORY;
  }
  backend_->installFormatChoice(context_, kind_);
  // Must be set before openCodec. The decoding work is done by the device, so extra CPU threads
  // are not requested.
  context_->thread_count = 1;
  result = openCodec(true);
  // openCodec has already freed the context, so only this object's own reference is left to drop.
  if (result != RK_OK) dropDeviceReference();
  return result;
}

int RkHwVideoDecoderBase::sendToCodec(AVPacket* packet) { return backend_->sendPacket(context_, packet); }

int RkHwVideoDecoderBase::receiveFromCodec(AVFrame* frame) { return backend_->receiveFrame(context_, frame, kind_); }

void RkHwVideoDecoderBase::finishFrame(RkFrame* frame, const AVFrame* source) {
  // DXVA2 frames carry the surface in the fourth pointer; Direct3D 11 frames
  // the texture and its array index in the first two.
  const int planes = kind_ == RkHwDeviceKind::Dxva2 ? 4 : 2;
  for (int i = 0; i < planes; ++i) {
    frame->data[i] = source->data[i];
    frame->linesize[i] = source->linesize[i];
  }
  // The plane list points into the frame's own array, so it is valid only as long as the frame.
  // For Direct3D 11, planeCount 2 counts the two pointer slots, not image planes.
  frame->planes = frame->data;
  frame->planeCount = planes;
  frame->videoDevice = static_cast<IRkVideoDevice*>(config_.surface);
  frame->rotation = config_.rotation;
}
