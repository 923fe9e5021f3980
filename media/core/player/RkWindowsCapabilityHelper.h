// The stateless capability helper: every question and every list entry goes
// to the process-wide codec capability registry (RkCodecCapability), which
// serialises them, so every helper sees the same state and any thread may
// use one.
#pragma once

#include "media/core/player/IRkWindowsCapabilityHelper.h"

class RkWindowsCapabilityHelper final : public IRkWindowsCapabilityHelper {
 public:
  bool isVCodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t width, int32_t height, int32_t profile,
                                 int32_t level, int32_t frameRate) override;
  bool isVCodecSupportedByAnyDecoder(int32_t codecId, int32_t width, int32_t height, int32_t profile, int32_t level,
                                     int32_t frameRate) override;
  bool addVCodecBlacklist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) override;
  bool addVCodecWhitelist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) override;
  RkVideoMaxCapabilityMap getVCodecDecoderMaxCapabilityMap(int32_t decoderType) override;
  RkVideoMaxCapability getVCodecMaxCapability(int32_t codecId) override;
  bool queryFalse1() override;
  bool queryFalse2() override;
  bool queryFalse3() override;
  std::vector<int32_t> getIntList() override;
  bool isInIntList(int32_t value) override;
  bool queryFalse4(int32_t first, int32_t second, int32_t third) override;
  bool isACodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t sampleRate, int32_t channels,
                                 int32_t bitRate, int32_t profile, int32_t level) override;
  bool queryTrue(int32_t first, int32_t second, int32_t third, int32_t fourth) override;
  bool addACodecBlacklist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) override;
  bool addACodecWhitelist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) override;
};
