// What a host asks about the core's decoders (CreateCapabilityHelper): which
// codecs a decoder type decodes, and white- and black-list entries for the
// process-wide codec capability registry that the decoders consult. The slot
// order is ABI; the destructor is the first slot.
#pragma once

#include <cstdint>
#include <vector>

#include "media/core/decoder/capability/RkCodecCapability.h"

class IRkWindowsCapabilityHelper {
 public:
  virtual ~IRkWindowsCapabilityHelper() = default;

  virtual bool isVCodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t width, int32_t height,
                                         int32_t profile, int32_t level, int32_t frameRate) = 0;
  // Tries DXVA2 (105), then FFmpeg (101), then Direct3D 11 (106), stopping at
  // the first that decodes the stream.
  virtual bool isVCodecSupportedByAnyDecoder(int32_t codecId, int32_t width, int32_t height, int32_t profile,
                                             int32_t level, int32_t frameRate) = 0;
  virtual bool addVCodecBlacklist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) = 0;
  virtual bool addVCodecWhitelist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) = 0;
  virtual RkVideoMaxCapabilityMap getVCodecDecoderMaxCapabilityMap(int32_t decoderType) = 0;
  // The largest of the three video decoder types' capability for H.264 or
  // HEVC; every other codec: (2147483647, 0, 0, 30).
  virtual RkVideoMaxCapability getVCodecMaxCapability(int32_t codecId) = 0;
  virtual bool queryFalse1() = 0;
  virtual bool queryFalse2() = 0;
  virtual bool queryFalse3() = 0;
  // Always empty.
  virtual std::vector<int32_t> getIntList() = 0;
  virtual bool isInIntList(int32_t value) = 0;
  virtual bool queryFalse4(int32_t first, int32_t second, int32_t third) = 0;
  // Sample rate, channels and bit rate come before profile and level here.
  virtual bool isACodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t sampleRate, int32_t channels,
                                         int32_t bitRate, int32_t profile, int32_t level) = 0;
  virtual bool queryTrue(int32_t first, int32_t second, int32_t third, int32_t fourth) = 0;
  virtual bool addACodecBlacklist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) = 0;
  virtual bool addACodecWhitelist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) = 0;
};
