// The FFmpeg steps of hardware decoding that depend on how FFmpeg was built:
// whether a decoder offers a DXVA2 or Direct3D 11 configuration, the device
// context around the renderer's device, the format choice, and sending and
// receiving. The FFmpeg of this platform has neither device type, so the
// real steps refuse and the decoder-type walk moves on to software; tests
// install an emulation that decodes in software into stand-in surfaces.
#pragma once

#include <memory>

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

enum class RkHwDeviceKind { Dxva2, D3D11 };

class RkHwDecodeBackend {
 public:
  virtual ~RkHwDecodeBackend() = default;
  // The decoder lists a device-context configuration of the kind, with its
  // pixel format ("dxva2_vld" or "d3d11", compared by name).
  virtual bool hasHwConfig(const AVCodec* codec, RkHwDeviceKind kind);
  // A device context that owns `device` (the DXVA2 device manager, whose
  // reference `release` drops, or the Direct3D 11 device, `release` null).
  // Null on failure, after releasing the device.
  virtual AVBufferRef* allocDeviceContext(RkHwDeviceKind kind, void* device, void (*release)(void*));
  // 0 or an FFmpeg error.
  virtual int initDeviceContext(AVBufferRef* deviceContext);
  // The Direct3D 11 video device FFmpeg derived into the context.
  virtual void* derivedVideoDevice(AVBufferRef* deviceContext);
  // Makes FFmpeg pick the kind's hardware format (and nothing else).
  virtual void installFormatChoice(AVCodecContext* context, RkHwDeviceKind kind);
  virtual int sendPacket(AVCodecContext* context, const AVPacket* packet);
  virtual int receiveFrame(AVCodecContext* context, AVFrame* frame, RkHwDeviceKind kind);
};

// The backend in use.
std::shared_ptr<RkHwDecodeBackend> rkHwDecodeBackend();
// Tests: null restores the real one.
void rkSetHwDecodeBackendForTesting(std::shared_ptr<RkHwDecodeBackend> backend);
