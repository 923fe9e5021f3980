// The platform's answer to "what can this video decoder type handle?". The
// decoding layer registers its probe here; until it does (and on a machine
// without hardware decoding) the answer is "unsupported": empty maps and a
// hardware frame rate of 0.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/decoder/capability/RkCodecCapability.h"

class IRkVideoDecoderCapabilityProbe {
 public:
  virtual ~IRkVideoDecoderCapabilityProbe() = default;
  // Codec id -> maximum capability of that decoder type.
  virtual RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t decoderType) = 0;
  // Frames per second the hardware decoder of that type handles at that size.
  virtual int32_t getHwMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width, int32_t height) = 0;
};

// Installs the probe; null restores the built-in "unsupported" answer.
void rkSetVideoDecoderCapabilityProbe(std::shared_ptr<IRkVideoDecoderCapabilityProbe> probe);

// The probe's map for a decoder type whose group keeps one (101 for group A,
// 105 and 106 for group B): RK_OK with the map in `map`, or
// RK_ERROR_GENERAL_FAILED with `map` untouched for any other type. The
// registry stores it (rkRefreshVideoMaxCapabilityMap, RkCodecCapability.h).
int32_t rkProbeVideoMaxCapabilityMap(int32_t decoderType, RkVideoMaxCapabilityMap* map);
// The probe's frame rate for types 105 and 106; 30 for every other type.
int32_t rkGetVideoMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width, int32_t height);
