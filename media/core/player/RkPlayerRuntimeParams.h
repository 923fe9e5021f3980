// What the stages of one core player and its worker learn while a source
// plays: duration and positions (microseconds), stream properties, buffering
// figures, programs, container format and the track list. Writers are the
// stages' threads, the player thread and the API caller's thread; readers are
// the queries (RkPlayerQueries) and the player thread.
//
// Every int is an atomic of its own; every other value has a lock of its own,
// held for the copy only. No operation holds two locks at once, except the
// available-play duration and the buffered size, whose outer lock (reporter
// and value together) is taken before the value's own. Values are
// independent: a reader may see the width of one report and the height of
// the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkGuardedInt64.h"
#include "media/core/player/RkMediaTrackInfoArray.h"

class RkPlayerRuntimeParams final : public IRkPlayerRuntimeParamsCallback {
 public:
  // Every value at its start, the track list's log tag from `playerId`, then
  // reset(): the player id field reads -1 until setPlayerId.
  explicit RkPlayerRuntimeParams(int playerId);
  RkPlayerRuntimeParams(const RkPlayerRuntimeParams&) = delete;
  RkPlayerRuntimeParams& operator=(const RkPlayerRuntimeParams&) = delete;

  // Back to the start for a new source, the player id to -1 and the track
  // list emptied. Kept as the last source left them until a stage reports
  // again: the pending seek, the available-play duration and the buffered
  // size with their reporters, the programs, the container format and the
  // subtitle value.
  void reset();

  void setPlayerId(int playerId);
  int getPlayerId() const;

  // A seek that the player reports as its position until it is done.
  void setPendingSeek(int64_t targetUs, int64_t opaque);
  void getPendingSeek(int64_t* targetUs, int64_t* opaque) const;

  std::string getContainerFormat() const;
  int getProgramCount() const;
  // Copy of a program: 0, or RK_ERROR_GENERAL_INVALID_ARG (`out` untouched).
  int getProgramInfo(int index, RkProgramInfo* out) const;
  int getTrackCount() const;

  int64_t getAvailablePlayDurationUs() const;
  int getAvailablePlayReporter() const;
  int64_t getBufferedSizeBytes() const;
  int getBufferedSizeReporter() const;
  int64_t getBufferedValue() const;
  int64_t getLastPacketPosition() const;

  // Stored by the video render manager's adaptor.
  void setVideoFrameReceivedCount(int count);
  void setVideoFrameRenderedCount(int count);

  int getVideoCodecId() const { return m_videoCodecId.load(); }
  int getVideoWidth() const { return m_videoWidth.load(); }
  int getVideoHeight() const { return m_videoHeight.load(); }
  int getVideoProfile() const { return m_videoProfile.load(); }
  int getVideoLevel() const { return m_videoLevel.load(); }
  int getVideoBitRate() const { return m_videoBitRate.load(); }
  int getVideoRotation() const { return m_videoRotation.load(); }
  int getVideoFrameRate() const { return m_videoFrameRate.load(); }
  int getVideoAspectRatioNum() const { return m_aspectRatioNum.load(); }
  int getVideoAspectRatioDen() const { return m_aspectRatioDen.load(); }
  int getVideoColorSpace() const { return m_colorSpace.load(); }
  int getVideoFrameReceivedCount() const { return m_videoFramesReceived.load(); }
  int getVideoFrameRenderedCount() const { return m_videoFramesRendered.load(); }
  int getAudioCodecId() const { return m_audioCodecId.load(); }
  int getAudioBitRate() const { return m_audioBitRate.load(); }
  int getAudioProfile() const { return m_audioProfile.load(); }
  int getAudioLevel() const { return m_audioLevel.load(); }
  int getAudioSampleRate() const { return m_sampleRate.load(); }
  int getAudioChannels() const { return m_channels.load(); }
  int getAudioSessionId() const { return m_audioSessionId.load(); }
  int getSubtitleValue() const { return m_subtitleValue.load(); }

  // IRkPlayerRuntimeParamsCallback
  void updateDurationUs(int64_t durationUs) override;
  void setVideoPositionUs(int64_t positionUs) override;
  void setAudioPositionUs(int64_t positionUs) override;
  void updateAvailablePlayDurationUs(int reporter, int64_t durationUs) override;
  void setBufferedValue(int64_t value) override;
  void updateBufferedSizeBytes(int reporter, int64_t bytes) override;
  void setProgramInfos(const std::vector<RkProgramInfo>& programs) override;
  void setContainerFormat(const std::string& format) override;
  void setVideoCodecId(int value) override;
  void setVideoWidth(int value) override;
  void setVideoHeight(int value) override;
  void setVideoProfile(int value) override;
  void setVideoLevel(int value) override;
  void setVideoBitRate(int value) override;
  void setVideoRotation(int value) override;
  void setVideoFrameRate(int value) override;
  void setVideoAspectRatio(int numerator, int denominator) override;
  void setVideoColorSpace(int value) override;
  void setAudioCodecId(int value) override;
  void setAudioBitRate(int value) override;
  void setAudioProfile(int value) override;
  void setAudioLevel(int value) override;
  void setAudioSampleRate(int value) override;
  void setAudioChannels(int value) override;
  void setAudioSessionId(int value) override;
  void setSubtitleValue(int value) override;
  void setLastPacketPosition(int64_t position) override;
  int addTrackInfo(RkMediaTrackRecord& record) override;
  int removeTrackInfo(int trackId) override;
  void clearPendingSeek(int64_t opaque) override;
  int setTrackSelected(int trackId, bool selected) override;
  void deselectOtherTracks(int trackType, int keepTrackId) override;
  int64_t getVideoPositionUs() const override;
  int64_t getAudioPositionUs() const override;
  int64_t getDurationUs() const override;
  int getTrackInfoByIndex(int index, RkMediaTrackRecord* out) const override;
  int getTrackInfoById(int trackId, RkMediaTrackRecord* out) const override;

 private:
  std::atomic<int> m_playerId{-1};
  RkGuardedInt64 m_durationUs{0};
  RkGuardedInt64 m_videoPositionUs{-1};
  RkGuardedInt64 m_audioPositionUs{-1};
  mutable std::mutex m_pendingSeekMutex;
  int64_t m_pendingSeekTargetUs = -1;
  int64_t m_pendingSeekOpaque = -1;
  RkGuardedInt64 m_bufferedValue{0};
  mutable std::mutex m_availablePlayMutex;  // outer: reporter and value together
  RkGuardedInt64 m_availablePlayDurationUs{0};
  int m_availablePlayReporter = -1;
  mutable std::mutex m_bufferedSizeMutex;  // outer: reporter and value together
  RkGuardedInt64 m_bufferedSizeBytes{0};
  int m_bufferedSizeReporter = -1;
  mutable std::mutex m_programsMutex;
  std::vector<RkProgramInfo> m_programs;
  mutable std::mutex m_containerFormatMutex;
  std::string m_containerFormat{"Unknown"};
  std::atomic<int> m_videoCodecId{-1};
  std::atomic<int> m_videoWidth{0};
  std::atomic<int> m_videoHeight{0};
  std::atomic<int> m_videoProfile{0};
  std::atomic<int> m_videoLevel{0};
  std::atomic<int> m_videoBitRate{0};
  std::atomic<int> m_videoRotation{0};
  std::atomic<int> m_videoFrameRate{0};
  std::atomic<int> m_aspectRatioNum{0};
  std::atomic<int> m_aspectRatioDen{1};
  std::atomic<int> m_colorSpace{2};  // unspecified
  std::atomic<int> m_videoFramesReceived{0};
  std::atomic<int> m_videoFramesRendered{0};
  std::atomic<int> m_audioCodecId{-1};
  std::atomic<int> m_audioBitRate{0};
  std::atomic<int> m_audioProfile{0};
  std::atomic<int> m_audioLevel{0};
  std::atomic<int> m_sampleRate{0};
  std::atomic<int> m_channels{0};
  std::atomic<int> m_audioSessionId{-1};
  // No stage of this core posts it, so it keeps this start, like the other
  // id-like values; reset leaves it alone.
  std::atomic<int> m_subtitleValue{-1};
  mutable std::mutex m_lastPacketPositionMutex;
  int64_t m_lastPacketPosition = -1;
  RkMediaTrackInfoArray m_trackInfoArray;
};
