// Hardware video decoding through Direct3D 11 on the renderer library's
// device (decoder type 106). Frames are textures (format 174) with their
// array index. Whether the device decodes a stream is the renderer
// library's "CheckSupport".
#pragma once

#include "media/core/decoder/RkHwVideoDecoderBase.h"

class RkD3D11Decoder : public RkHwVideoDecoderBase {
 public:
  RkD3D11Decoder();
  ~RkD3D11Decoder() override;

 protected:
  int bindDevice(IRkVideoDevice* device) override;
  int expectedDeviceType() const override;
};

// The interface id of the Direct3D 11 device ({db6f6ddb-ac77-4e88-8253-819df9bbf140}).
struct RkInterfaceId;
const RkInterfaceId& rkIidID3D11Device();
