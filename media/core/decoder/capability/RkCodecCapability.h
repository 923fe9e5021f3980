// The process-wide registry that answers, before a decoder is chosen, whether
// a decoder type can decode a stream: per group of decoder types and per
// codec, white and black lists of picture sizes (video) or sample-rate,
// channel and bit-rate ranges (audio) added by the host, and the maximum
// capabilities that the platform's decoder probe reports
// (RkVideoDecoderCapabilityProbe.h).
//
// Groups: video A = types 101 and 104 (software), video B = 102, 103, 105 and
// 106 (hardware); audio A = 1, 4 and 5, audio B = 2 and 3.
#pragma once

#include <cstdint>
#include <map>

struct RkVideoCodecRange {
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  int64_t hostValue = 0;  // passed along by the host, read by no decision
};

struct RkAudioCodecRange {
  int32_t maxSampleRate = 0;
  int32_t maxChannels = 0;
  int32_t maxBitRate = 0;
  int32_t minSampleRate = 0;
  int32_t minChannels = 0;
  int32_t minBitRate = 0;
  int32_t hostValues[2] = {0, 0};  // read by no decision
};

struct RkVideoMaxCapability {
  int32_t maxPixels = 0;      // largest width x height the decoder type handles
  int32_t profile = 0;        // left 0 by the probe
  int32_t level = 0;          // left 0 by the probe
  int32_t maxFrameRate = 0;   // 30 as the probe fills it
};

struct RkAudioMaxCapability {
  int32_t limits[2] = {0, 0};  // not used by the decision
  int32_t maxSampleRate = 0;
  int32_t maxBitRate = 0;
  int32_t maxChannels = 0;
};

using RkVideoMaxCapabilityMap = std::map<int32_t, RkVideoMaxCapability>;
using RkAudioMaxCapabilityMap = std::map<int32_t, RkAudioMaxCapability>;

class RkCodecCapability {
 public:
  // Lists (always true). Video: codecs 26, 172 and 1029; audio: decoder types
  // 2 and 3 with codecs 5002 (5049 is filed under it), 5003, 5004, 5012 and
  // 5040. Anything else changes nothing.
  static bool addVCodecBlacklist(int32_t decoderType, int32_t codecId, const RkVideoCodecRange& range);
  static bool addVCodecWhitelist(int32_t decoderType, int32_t codecId, const RkVideoCodecRange& range);
  static bool addACodecBlacklist(int32_t decoderType, int32_t codecId, const RkAudioCodecRange& range);
  static bool addACodecWhitelist(int32_t decoderType, int32_t codecId, const RkAudioCodecRange& range);

  // Refreshes the group's map from the platform probe (types 101, 105, 106)
  // and returns a copy of it; empty for every other type.
  static RkVideoMaxCapabilityMap getVCodecDecoderMaxCapabilityMap(int32_t decoderType);
  // A copy of audio group A's map for type 1; empty otherwise.
  static RkAudioMaxCapabilityMap getACodecDecoderMaxCapabilityMap(int32_t decoderType);

  static bool isVCodecInWhitelist(int32_t decoderType, int32_t codecId, int32_t width, int32_t height,
                                  int32_t profile, int32_t level);
  static bool isVCodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t width, int32_t height,
                                        int32_t profile, int32_t level, int32_t frameRate);
  static bool isACodecInWhitelist(int32_t decoderType, int32_t codecId, int32_t sampleRate, int32_t channels,
                                  int32_t bitRate, int32_t profile, int32_t level);
  static bool isACodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t profile, int32_t level,
                                        int32_t sampleRate, int32_t channels, int32_t bitRate);

  // Replaces a video group's maximum-capability map: group A for type 101,
  // group B for types 105 and 106 (the platform probe's refresh). False and
  // no change for other types.
  static bool setVCodecDecoderMaxCapabilityMap(int32_t decoderType, const RkVideoMaxCapabilityMap& map);

  // Empties every list and map, as at load.
  static void reset();
};

// Replaces the map of the decoder type's group with the platform probe's
// (RkVideoDecoderCapabilityProbe.h): 101 refreshes group A, 105 and 106 group
// B. RK_OK, or RK_ERROR_GENERAL_FAILED with no change for any other type.
int32_t rkRefreshVideoMaxCapabilityMap(int32_t decoderType);
