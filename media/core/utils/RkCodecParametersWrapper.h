// The codec parameters of one stream (audio, video and subtitle records) with
// what the track demuxer adds about the clip they belong to. Travels inside a
// packet wrapper when a packet brings new parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "media/core/utils/RkMediaRecords.h"

class RkDrmManager;

class ExtraInfos {
 public:
  virtual ~ExtraInfos() = default;

  float playingRate = 1.0f;
  float volume = 1.0f;
  int32_t rotation = 0;
  float frameRate = 0.0f;
  int64_t lowerBoundPtsUs = RK_NOPTS;
  int64_t upperBoundPtsUs = RK_NOPTS;
  int32_t codecParamsId = -1;
};

class RkCodecParametersWrapper {
 public:
  RkCodecParametersWrapper();
  RkCodecParametersWrapper(const RkCodecParametersWrapper& other);
  RkCodecParametersWrapper& operator=(const RkCodecParametersWrapper&) = delete;
  virtual ~RkCodecParametersWrapper();

  // A record is deep-copied into this wrapper's own record; null frees it.
  void setAudioCodecParams(const RkCodecParameters* params);
  void setVideoCodecParams(const RkCodecParameters* params);
  void setSubtitleCodecParams(const RkCodecParameters* params);
  void copyFrom(const RkCodecParametersWrapper& other);

  std::shared_ptr<RkDrmManager> drmManager;
  ExtraInfos extraInfos;
  RkCodecParameters* audioParams = nullptr;
  RkCodecParameters* videoParams = nullptr;
  RkCodecParameters* subtitleParams = nullptr;
};
