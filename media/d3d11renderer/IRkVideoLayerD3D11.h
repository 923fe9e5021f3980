// A layer of the Direct3D 11 presenter: the core's layer interface, painted
// onto a swap chain that may be in HDR10 mode, and telling the presenter
// whether its content is HDR10 and with which static metadata.
#pragma once

#include <cstdint>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"

// Static HDR10 metadata of a layer's content, in the units of DXGI's HDR10
// metadata, to which the presenter copies the fields one for one.
struct RkHdrMetadataD3D11 {
  uint8_t primariesPresent;
  uint8_t luminancePresent;
  uint16_t redPrimary[2];
  uint16_t greenPrimary[2];
  uint16_t bluePrimary[2];
  uint16_t whitePoint[2];
  uint32_t maxMasteringLuminance;
  uint32_t minMasteringLuminance;
  uint16_t maxContentLightLevel;
  uint16_t maxFrameAverageLightLevel;
};

// HasContent answers whether a frame was converted at least once (the
// presenter starts presenting after layer 0 has one).
class IRkVideoLayerD3D11 : public IRkVideoLayer {
 public:
  // Draws into the bound render target; `hdrOutput` is the swap chain's mode.
  virtual bool Paint(bool hdrOutput) = 0;
  virtual bool IsHdr() = 0;
  // The layer's own record, valid until its next conversion; null without one.
  virtual const RkHdrMetadataD3D11* GetHdrMetadata() = 0;
};
