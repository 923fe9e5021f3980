// What the DXVA2 and Direct3D 11 decoders share: they decode through FFmpeg
// onto the renderer's video device (the configuration's surface), hold a
// reference of FFmpeg's device context from a successful open until they are
// destroyed, and hand out hardware frames that carry the surface and the
// device.
#pragma once

#include <memory>

#include "media/core/decoder/RkFFmpegDecoderBase.h"
#include "media/core/decoder/RkHwDecodeBackend.h"

struct AVBufferRef;
class IRkVideoDevice;

class RkHwVideoDecoderBase : public RkFFmpegDecoderBase {
 public:
  ~RkHwVideoDecoderBase() override;
  int open() override;

 protected:
  RkHwVideoDecoderBase(const char* tag, RkHwDeviceKind kind);

  // The kind's own part of open, after the context exists and has passed
  // the configuration check: binds the device context (deviceRef_) or
  // refuses with RK_ERROR_GENERAL_FAILED, freeing the context.
  virtual int bindDevice(IRkVideoDevice* device) = 0;
  virtual int expectedDeviceType() const = 0;

  int sendToCodec(AVPacket* packet) override;
  int receiveFromCodec(AVFrame* frame) override;
  void finishFrame(RkFrame* frame, const AVFrame* source) override;

  // Steps 3-4 of the open: the context, then FFmpeg's hardware configuration.
  int createContextAndCheck();
  void dropDeviceReference();

  RkHwDeviceKind kind_;
  std::shared_ptr<RkHwDecodeBackend> backend_;
  AVBufferRef* deviceRef_ = nullptr;
};
