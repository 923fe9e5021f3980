// Emulated hardware decoding for tests. It replaces only the FFmpeg steps
// this platform's FFmpeg lacks: every codec FFmpeg decodes has a hardware
// configuration, the device context wraps the stand-in's DXVA2 device
// manager (or the Direct3D 11 token), and decoding runs in software; each
// picture is then copied into an NV12 or P010 surface of the stand-in
// (DXVA2 frames, surface in data[3]) or an emulated texture (Direct3D 11
// frames, texture in data[0], array index in data[1]). Results of
// avcodec_send_packet can be scripted.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/core/decoder/RkHwDecodeBackend.h"

class IRkWindowsGpuToCpuConverter;
struct RkFrame;

namespace rkcore::testing {

// A Direct3D 11 texture of the emulation: a 4:2:0 picture in memory, NV12
// (8-bit) or P010 (10 bits in the high bits of 16-bit samples).
struct RkEmulatedTexture {
  bool tenBit = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;    // rows of width * sample bytes
  std::vector<uint8_t> chroma;  // interleaved U, V rows of 2 * ((width + 1) / 2) * sample bytes
};

class RkEmulatedHwDecode : public RkHwDecodeBackend {
 public:
  bool hasHwConfig(const AVCodec* codec, RkHwDeviceKind kind) override;
  AVBufferRef* allocDeviceContext(RkHwDeviceKind kind, void* device, void (*release)(void*)) override;
  int initDeviceContext(AVBufferRef* deviceContext) override;
  void* derivedVideoDevice(AVBufferRef* deviceContext) override;
  void installFormatChoice(AVCodecContext* context, RkHwDeviceKind kind) override;
  int sendPacket(AVCodecContext* context, const AVPacket* packet) override;
  int receiveFrame(AVCodecContext* context, AVFrame* frame, RkHwDeviceKind kind) override;

  // The next sends answer these FFmpeg results without decoding.
  void scriptSends(std::deque<int> results);
  int sendCalls() const { return sendCalls_; }
  std::atomic<int> initResult{0};
  std::atomic<int> liveDeviceContexts{0};

 private:
  std::mutex mutex_;
  std::deque<int> scripted_;
  std::atomic<int> sendCalls_{0};
  std::atomic<int> textureIndex_{0};
};

// Installs an emulation for as long as it lives.
class ScopedEmulatedHwDecode {
 public:
  ScopedEmulatedHwDecode();
  ~ScopedEmulatedHwDecode();
  RkEmulatedHwDecode& operator*() { return *backend_; }
  RkEmulatedHwDecode* operator->() { return backend_.get(); }

 private:
  std::shared_ptr<RkEmulatedHwDecode> backend_;
};

// The renderer library's download of Direct3D 11 frames, for emulated
// textures: BGRA through libswscale (GetType 2).
IRkWindowsGpuToCpuConverter* createEmulatedD3D11Converter();
// The same for stand-in surfaces (GetType 1).
IRkWindowsGpuToCpuConverter* createEmulatedD3D9Converter();

// The visible bytes of a hardware frame's picture, planes in order as
// ffmpeg's rawvideo writes NV12 or P010: from the stand-in surface (format
// 53) or the emulated texture (174). Empty for anything else.
std::vector<uint8_t> hardwareFrameBytes(const RkFrame* frame);

}  // namespace rkcore::testing
