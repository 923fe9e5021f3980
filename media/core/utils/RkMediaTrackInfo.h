// The public description of one media track.
#pragma once

#include <cstdint>
#include <string>

struct RkMediaTrackInfo {
  enum TrackType : int { kUnknown = 0, kVideo = 1, kAudio = 2, kSubtitle = 3 };

  int trackType = kUnknown;
  int attributeKind = 0;  // 0 none, 1 first group filled, 2 second group filled
  std::string name;
  bool isSelected = false;
  bool isExclusive = true;
  bool isInternal = false;
  // First attribute group: stream attributes taken from the stream's metadata.
  std::string comment;
  std::string language;
  std::string groupId;
  std::string resolution;
  std::string codecs;
  int64_t bandwidth = -1;
  float frameRate = -1.0f;
  // Second attribute group.
  std::string secondTexts[4];
  int32_t secondInts[6] = {0, 0, 0, 0, 0, 0};
};
