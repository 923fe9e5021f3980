// Which decoder types may decode a stream, in the order to try them. Hardware
// availability is not judged here: a hardware type that cannot be used fails
// at open and the walk over the list moves on.
#pragma once

#include <cstdint>
#include <deque>

struct RkCodecParameters;

using RkDecoderTypeList = std::deque<int32_t>;

// What besides the codec parameters the choice may depend on. Only the HDR
// type changes it (HDR Vivid admits every type); the others are carried.
struct RkDecoderStrategyCriteria {
  int32_t rotation = 0;
  int32_t drmType = -1;
  int32_t hdrType = -1;
};

// How a track decoder recovers before its next read.
enum RkDecoderRestartScheme : int32_t {
  RK_DECODER_RESTART_NONE = 0,
  RK_DECODER_RESTART_TRY_NEXT = 1,
  RK_DECODER_RESTART_RE_USE_CURRENT = 2,
  RK_DECODER_RESTART_RE_GET_STRATEGY = 3,
};
// "NONE", "TRY_NEXT", "RE_USE_CURRENT", "RE_GET_STRATEGY", else "UNKNOWN".
const char* rkDecoderRestartSchemeName(int32_t scheme);

class RkDecoderStrategy {
 public:
  // Null parameters give an empty list. Audio: [1] unless the codec
  // capability registry refuses it. Video: [101] for AVS3 and AV1, else
  // [105, 106, 101], each kept when supported.
  static RkDecoderTypeList getRecommendedAudioDecoderTypeList(const RkCodecParameters* params,
                                                              const RkDecoderStrategyCriteria& criteria);
  static RkDecoderTypeList getRecommendedVideoDecoderTypeList(const RkCodecParameters* params,
                                                              const RkDecoderStrategyCriteria& criteria);
  // Null parameters give false.
  static bool isAudioDecoderTypeSupported(int32_t type, const RkCodecParameters* params,
                                          const RkDecoderStrategyCriteria& criteria);
  static bool isVideoDecoderTypeSupported(int32_t type, const RkCodecParameters* params,
                                          const RkDecoderStrategyCriteria& criteria);
};
