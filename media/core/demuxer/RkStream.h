// One elementary stream of an opened source (video, audio or subtitle) as the
// demuxer describes it to the track demuxer.
#pragma once

#include <cstdint>
#include <string>

#include "media/core/demuxer/RkSpsInfo.h"
#include "media/core/utils/RkMediaRecords.h"

class DecoderConfigurationRecord;

// The HLS media tags that the demuxing library puts into a stream's metadata;
// the defaults are the values of missing tags.
struct RkStreamHlsTag {
  std::string comment;
  std::string language;
  std::string groupId;
  bool selectDefault = true;
  bool autoSelect = true;
  int32_t channels = -1;
  int64_t bandwidth = -1;
  int64_t averageBandwidth = -1;
  float frameRate = -1.0f;
  std::string resolution;
  std::string codecs;
  std::string audioSelect;
  std::string subtitleSelect;
};

class RkStream {
 public:
  RkStream() = default;
  ~RkStream();
  RkStream(const RkStream&) = delete;
  RkStream& operator=(const RkStream&) = delete;

  // Frees what the record owns (codec parameters, configuration record, HLS
  // tag) and empties its texts; the record can be filled again.
  void release();

  int32_t streamIndex = 0;
  int32_t reserved = 0;
  int32_t mediaType = -1;  // 0 video, 1 audio, 3 subtitle
  int64_t durationUs = 0;
  int32_t rotation = 0;    // 0 or a positive number of degrees
  std::string description;
  float frameRate = 0.0f;  // 0 when unknown
  RkCodecParameters* codecParams = nullptr;                      // owned
  DecoderConfigurationRecord* decoderConfigurationRecord = nullptr;  // owned, may be null
  RkAvcSps avcSps{};
  RkHevcSps hevcSps{};
  std::string comment;
  std::string language;
  bool selected = false;
  RkStreamHlsTag* hlsTag = nullptr;  // owned
  void* extra = nullptr;             // owned (malloc), unused so far
};
