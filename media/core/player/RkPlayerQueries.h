// The query operations of a core player. They answer on the caller's thread
// straight from the player's runtime parameters: no message, no state check,
// no wait for the player thread, so they answer in every state, also while a
// synchronous call waits and after the player ended. Each value is read under
// its own lock or atomically, one after another, with no lock held across
// them. Every division by 1000 truncates toward zero (-1500 us is -1 ms).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/core/player/IRkPlayerEventRecordCallback.h"
#include "media/core/player/RkPlayerReportRecords.h"

class RkPlayerRuntimeParams;

// Property ids of getPropertyLong.
enum RkPlayerPropertyId : int32_t {
  RK_PLAYER_PROPERTY_OBJECT_ADDRESS = 1,
  RK_PLAYER_PROPERTY_AUDIO_CODEC_ID = 100,
  RK_PLAYER_PROPERTY_AUDIO_BIT_RATE = 101,
  RK_PLAYER_PROPERTY_AUDIO_PROFILE = 102,
  RK_PLAYER_PROPERTY_AUDIO_CHANNELS = 103,
  RK_PLAYER_PROPERTY_AUDIO_SESSION_ID = 104,
  RK_PLAYER_PROPERTY_VIDEO_CODEC_ID = 201,
  RK_PLAYER_PROPERTY_VIDEO_BIT_RATE = 202,
  RK_PLAYER_PROPERTY_VIDEO_PROFILE = 203,
  RK_PLAYER_PROPERTY_VIDEO_LEVEL = 204,
  RK_PLAYER_PROPERTY_VIDEO_ROTATION = 205,
  RK_PLAYER_PROPERTY_VIDEO_FRAME_RATE = 206,
  RK_PLAYER_PROPERTY_VIDEO_FRAMES_RECEIVED = 208,
  RK_PLAYER_PROPERTY_VIDEO_FRAMES_RENDERED = 209,
  RK_PLAYER_PROPERTY_VIDEO_COLOR_SPACE = 210,
  RK_PLAYER_PROPERTY_SUBTITLE_VALUE = 301,
};

// The id of getPropertyString that gives the media-info text.
inline constexpr int32_t RK_PLAYER_PROPERTY_STRING_MEDIA_INFO = 0;

class RkPlayerQueries {
 public:
  // `params` and `player` (the core player, whose address property 1 gives)
  // must outlive the object; `logTag` is the player's log tag.
  RkPlayerQueries(const RkPlayerRuntimeParams& params, const void* player, std::string logTag);

  void setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>& callback) const;
  // Sign-extended int values; 0 for ids without a property.
  int64_t getPropertyLong(int32_t id) const;
  // Id 0: the media-info text; any other id: "Unknown". A null `out` is
  // ignored.
  void getPropertyString(int32_t id, std::string* out) const;
  int32_t getVideoWidth() const;
  int32_t getVideoHeight() const;
  int64_t getDurationMs() const;
  // 0 while no duration is known; the target of a pending seek while one
  // is pending; else the later of the video and audio positions (audio when
  // they are equal).
  int64_t getCurrentPositionMs() const;
  int64_t getAvailablePlayDurationMs() const;
  int64_t getBufferedSizeBytes() const;
  int32_t getPlayerId() const;
  int64_t getLastPacketPosition() const;
  RkPlayerReportParams getReportParams() const;
  RkPlayerReportCounters getReportCounters() const;
  RkPlayerReportCounters takeReportCounters() const;

  // The container, the codecs with their profiles, the picture size and the
  // audio figures as "Name=value" lines under "#" headings, without a line
  // end after the last value. A null `out` is ignored.
  void getMediaInfoString(std::string* out) const;

 private:
  const RkPlayerRuntimeParams& m_params;
  const void* m_player;
  std::string m_logTag;
};
