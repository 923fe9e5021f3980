// What the core plays: one medium (a file path or URL), or a composition of
// video, audio, audio-and-video and image tracks made of clips laid out on a
// timeline, described in an "assets" XML document.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using RkHttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct RkDataSourceClip {
  int32_t id = 0;
  std::string path;
  int64_t startTimeUs = 0;  // 0: from the beginning
  int64_t endTimeUs = 0;    // 0: to the end
  int64_t durationUs = 0;
  int64_t playTimeUs = 0;   // time the clip occupies on the track
  float volume = 1.0f;
  int64_t loopPlayTimeUs = 0;
  int32_t imageFps = 0;
  int32_t drmType = -1;
  std::string drmProvisionUrl;
  std::string drmLicenseUrl;
  bool drmUseL1 = true;
  bool drmLicenseStandardization = false;
  std::string drmSavePath;
  std::string drmGuid;
  std::string drmPlatform;
  std::string drmAppVersion;
  std::string drmCookie;
  std::string drmExtXKey;
  std::string rtcServerUrl;
  int32_t rtcSdpExchangeType = 0;
  RkHttpHeaders httpHeaders;
  std::string preferredVideo;
  std::string preferredAudio;
  std::string preferredSubtitle;
};

struct RkDataSourceTrack {
  int64_t insertTimeUs = 0;
  std::vector<RkDataSourceClip> clips;
  int64_t rampStartTimeMs = 0;
  int64_t rampEndTimeMs = 0;
  int64_t rampStartVolume = 0;
  int64_t rampEndVolume = 0;
  float volume = 1.0f;
  int32_t trackId = -1;
  int32_t uniqueId = -1;  // set by the player when it registers the track
};

struct RkDataSourceTrackGroup {
  std::vector<RkDataSourceTrack> tracks;
  int32_t scaleMode = 0;  // video group only
  float volume = 1.0f;    // audio and av groups only
};

class RkDataSourceDes {
 public:
  // Text containing "<?xml version=" is an "assets" document; any other text is
  // the address of one medium (one av track of one clip). 0;
  // RK_ERROR_GENERAL_INVALID_ARG for null text; RK_ERROR_GENERAL_FAILED for XML
  // that does not parse or lacks "assets" (the error line gives the row and
  // column), leaving `des` as it was.
  static int parseDataSourceDes(const char* text, RkDataSourceDes& des);
  // One clip (id 1) in one track (id 1), appended to the audio tracks for
  // track kind 1 or the av tracks for 2 (other kinds append nothing).
  static int makeDataSourceDesWithLocalUrl(const char* address, int trackKind, RkDataSourceDes& des);
  static void applyHttpHeaderToAllClips(const RkHttpHeaders& headers, RkDataSourceDes& des);

  RkDataSourceTrackGroup video;
  RkDataSourceTrackGroup audio;
  RkDataSourceTrackGroup av;
  RkDataSourceTrackGroup image;
};
