// How the stages (through the event adaptors) and the worker publish what
// they learn while a source plays, and how the worker looks tracks up. The
// core player implements it over its runtime parameters
// (RkPlayerRuntimeParams). Positions and durations are in microseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkTrackDemuxer.h"
#include "media/core/player/RkMediaTrackRecord.h"

class IRkPlayerRuntimeParamsCallback {
 public:
  virtual ~IRkPlayerRuntimeParamsCallback() = default;

  // Stored only when greater than the stored duration.
  virtual void updateDurationUs(int64_t durationUs) = 0;
  virtual void setVideoPositionUs(int64_t positionUs) = 0;
  virtual void setAudioPositionUs(int64_t positionUs) = 0;
  // The figure follows a track while it reports alone and drops to the
  // smaller value whenever the reporting track changes.
  virtual void updateAvailablePlayDurationUs(int reporter, int64_t durationUs) = 0;
  virtual void setBufferedValue(int64_t value) = 0;
  // The first track to report owns the figure; other tracks are ignored.
  virtual void updateBufferedSizeBytes(int reporter, int64_t bytes) = 0;
  virtual void setProgramInfos(const std::vector<RkProgramInfo>& programs) = 0;
  virtual void setContainerFormat(const std::string& format) = 0;
  virtual void setVideoCodecId(int value) = 0;
  virtual void setVideoWidth(int value) = 0;
  virtual void setVideoHeight(int value) = 0;
  virtual void setVideoProfile(int value) = 0;
  virtual void setVideoLevel(int value) = 0;
  virtual void setVideoBitRate(int value) = 0;
  virtual void setVideoRotation(int value) = 0;
  virtual void setVideoFrameRate(int value) = 0;
  virtual void setVideoAspectRatio(int numerator, int denominator) = 0;
  virtual void setVideoColorSpace(int value) = 0;
  virtual void setAudioCodecId(int value) = 0;
  virtual void setAudioBitRate(int value) = 0;
  virtual void setAudioProfile(int value) = 0;
  virtual void setAudioLevel(int value) = 0;
  virtual void setAudioSampleRate(int value) = 0;
  virtual void setAudioChannels(int value) = 0;
  virtual void setAudioSessionId(int value) = 0;
  virtual void setSubtitleValue(int value) = 0;
  virtual void setLastPacketPosition(int64_t position) = 0;
  // Adds the record to the track list; returns the new track id, which is
  // also written into `record`.
  virtual int addTrackInfo(RkMediaTrackRecord& record) = 0;
  // 0, or RK_ERROR_GENERAL_FAILED for an unknown id.
  virtual int removeTrackInfo(int trackId) = 0;
  // Ends the pending seek when `opaque` is the one it was stored with.
  virtual void clearPendingSeek(int64_t opaque) = 0;
  // 0, or RK_ERROR_GENERAL_INVALID_ARG for an unknown id.
  virtual int setTrackSelected(int trackId, bool selected) = 0;
  // Deselects every track of `trackType` but `keepTrackId`.
  virtual void deselectOtherTracks(int trackType, int keepTrackId) = 0;
  virtual int64_t getVideoPositionUs() const = 0;
  virtual int64_t getAudioPositionUs() const = 0;
  virtual int64_t getDurationUs() const = 0;
  // Copies of a track: 0, or RK_ERROR_GENERAL_INVALID_ARG (`out` untouched).
  virtual int getTrackInfoByIndex(int index, RkMediaTrackRecord* out) const = 0;
  virtual int getTrackInfoById(int trackId, RkMediaTrackRecord* out) const = 0;
};
