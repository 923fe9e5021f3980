// Hardware video decoding through DXVA2 on the renderer's Direct3D 9 device
// (decoder type 105). Frames are DXVA2 surfaces (format 53).
#pragma once

#include "media/core/decoder/RkHwVideoDecoderBase.h"

namespace platform::d3d9 {
class IDirect3DDeviceManager9;
}

class RkDxva2Decoder : public RkHwVideoDecoderBase {
 public:
  RkDxva2Decoder();
  ~RkDxva2Decoder() override;

  // Whether the manager's decoder service offers a mode of FFmpeg's DXVA2
  // table for the open context's codec and profile, decoding into NV12 (or
  // P010 for 10-bit 4:2:0).
  bool checkDecoderSupport(platform::d3d9::IDirect3DDeviceManager9* manager);

 protected:
  int bindDevice(IRkVideoDevice* device) override;
  int expectedDeviceType() const override;
  int sendToCodec(AVPacket* packet) override;
};
