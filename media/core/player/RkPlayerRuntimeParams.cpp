/*
 * Stores what a player's stages report and hands out copies. Single ints go straight to atomics,
 * larger values are set and read under a lock, and track calls are passed to the track list, whose
 * result codes come back unchanged. A few updates decide before they store: the duration goes
 * through setIfGreater, the available-play duration and the buffered size weigh who reported last,
 * and a pending seek is cleared only by its own opaque. reset() has to run between two sources, or
 * the old figures mix with the new.
 */
#include "media/core/player/RkPlayerRuntimeParams.h"

#include <algorithm>

#include "media/core/utils/RkErrorCode.h"

// The members that reset() leaves alone, such as the pending seek and the container format, get
// their start values from the in-class initialisers.
RkPlayerRuntimeParams::RkPlayerRuntimeParams(int playerId) : m_trackInfoArray(playerId) { reset(); }

// Each value is put back by itself, with no lock around the whole, so a reader running at the same
// time can see old values beside fresh ones.
void RkPlayerRuntimeParams::reset() {
  m_playerId.store(-1);
  m_durationUs.set(0);
  m_videoPositionUs.set(-1);
  m_audioPositionUs.set(-1);
  m_bufferedValue.set(0);
  m_videoCodecId.store(-1);
  m_videoWidth.store(0);
  m_videoHeight.store(0);
  m_videoProfile.store(0);
  m_videoLevel.store(0);
  m_videoBitRate.store(0);
  m_videoRotation.store(0);
  m_videoFrameRate.store(0);
  m_aspectRatioNum.store(0);
  // A denominator of 1 makes the starting ratio 0/1, which a reader can divide without dividing by
  // zero.
  m_aspectRatioDen.store(1);
  m_colorSpace.store(2);
  m_videoFramesReceived.store(0);
  m_videoFramesRendered.store(0);
  m_audioCodecId.store(-1);
  m_audioBitRate.store(0);
  m_audioProfile.store(0);
  m_audioLevel.store(0);
  m_sampleRate.store(0);
  m_channels.store(0);
  m_audioSessionId.store(-1);
  setLastPacketPosition(-1);
  m_trackInfoArray.reset();
}

void RkPlayerRuntimeParams::setPlayerId(int playerId) { m_playerId.store(playerId); }

int RkPlayerRuntimeParams::getPlayerId() const { return m_playerId.load(); }

void RkPlayerRuntimeParams::setPendingSeek(int64_t targetUs, int64_t opaque) {
  // Target and opaque are written under one lock, so getPendingSeek cannot pair the target of one
  // seek with the opaque of another. A new seek replaces the one before it.
  std::lock_guard<std::mutex> lock(m_pendingSeekMutex);
  m_pendingSeekTargetUs = targetUs;
  m_pendingSeekOpaque = opaque;
}

void RkPlayerRuntimeParams::getPendingSeek(int64_t* targetUs, int64_t* opaque) const {
  std::lock_guard<std::mutex> lock(m_pendingSeekMutex);
  // Either pointer may be null when the caller wants just the other value.
  if (targetUs != nullptr) *targetUs = m_pendingSeekTargetUs;
  if (opaque != nullptr) *opaque = m_pendingSeekOpaque;
}

void RkPlayerRuntimeParams::clearPendingSeek(int64_t opaque) {
  std::lock_guard<std::mutex> lock(m_pendingSeekMutex);
  // A seek can clear only itself. If seek 7 ends after seek 8 was stored, 7 does not match and the
  // target of 8 stays. The opaque is kept, so a target of -1 is the sign that nothing is pending.
  if (m_pendingSeekOpaque == opaque) m_pendingSeekTargetUs = -1;
}

std::string RkPlayerRuntimeParams::getContainerFormat() const {
  std::lock_guard<std::mutex> lock(m_containerFormatMutex);
  return m_containerFormat;
}

void RkPlayerRuntimeParams::setContainerFormat(const std::string& format) {
  std::lock_guard<std::mutex> lock(m_containerFormatMutex);
  m_containerFormat = format;
}

int RkPlayerRuntimeParams::getProgramCount() const {
  std::lock_guard<std::mutex> lock(m_programsMutex);
  return static_cast<int>(m_programs.size());
}

int RkPlayerRuntimeParams::getProgramInfo(int index, RkProgramInfo* out) const {
  std::lock_guard<std::mutex> lock(m_programsMutex);
  // The index is checked under the same lock as the copy, because the list may have been replaced
  // since the caller asked for the count.
  if (out == nullptr || index < 0 || static_cast<size_t>(index) >= m_programs.size()) {
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  *out = m_programs[static_cast<size_t>(index)];
  return RK_OK;
}

void RkPlayerRuntimeParams::setProgramInfos(const std::vector<RkProgramInfo>& programs) {
  std::lock_guard<std::mutex> lock(m_programsMutex);
  // The new list replaces the old one whole; an empty list leaves no programs.
  m_programs.clear();
  m_programs.insert(m_programs.end(), programs.begin(), programs.end());
}

int RkPlayerRuntimeParams::getTrackCount() const { return m_trackInfoArray.getCount(); }

// A shorter report leaves the stored duration alone, so it takes reset() to bring it down for the
// next source.
void RkPlayerRuntimeParams::updateDurationUs(int64_t durationUs) { m_durationUs.setIfGreater(durationUs); }

int64_t RkPlayerRuntimeParams::getDurationUs() const { return m_durationUs.get(); }

void RkPlayerRuntimeParams::setVideoPositionUs(int64_t positionUs) { m_videoPositionUs.set(positionUs); }

int64_t RkPlayerRuntimeParams::getVideoPositionUs() const { return m_videoPositionUs.get(); }

void RkPlayerRuntimeParams::setAudioPositionUs(int64_t positionUs) { m_audioPositionUs.set(positionUs); }

int64_t RkPlayerRuntimeParams::getAudioPositionUs() const { return m_audioPositionUs.get(); }

void RkPlayerRuntimeParams::updateAvailablePlayDurationUs(int reporter, int64_t durationUs) {
  std::lock_guard<std::mutex> lock(m_availablePlayMutex);
  // The first reporter, or the same one again, overwrites; a different one can only lower the
  // value, yet still becomes the current reporter. Reporter 0 stores 5000000, then reporter 1
  // sends 3000000 and the smaller stays. If reporter 1 now sends 4000000, that is stored as it is.
  if (m_availablePlayReporter < 0 || m_availablePlayReporter == reporter) {
    m_availablePlayDurationUs.set(durationUs);
  } else {
    // The get and the set lock the value separately; the outer lock keeps another update from
    // coming between them.
    m_availablePlayDurationUs.set(std::min(m_availablePlayDurationUs.get(), durationUs));
  }
  m_availablePlayReporter = reporter;
}

// Read without the outer lock, so the duration and the reporter fetched by two calls may belong to
// different reports.
int64_t RkPlayerRuntimeParams::getAvailablePlayDurationUs() const { return m_availablePlayDurationUs.get(); }

int RkPlayerRuntimeParams::getAvailablePlayReporter() const {
  std::lock_guard<std::mutex> lock(m_availablePlayMutex);
  return m_availablePlayReporter;
}

void RkPlayerRuntimeParams::updateBufferedSizeBytes(int reporter, int64_t bytes) {
  std::lock_guard<std::mutex> lock(m_bufferedSizeMutex);
  // The first reporter with an id of 0 or more holds the slot: once reporter 0 has stored a size,
  // reports from 1 are dropped. A negative id leaves the slot open.
  if (m_bufferedSizeReporter >= 0 && m_bufferedSizeReporter != reporter) return;
  m_bufferedSizeBytes.set(bytes);
  m_bufferedSizeReporter = reporter;
}

int64_t RkPlayerRuntimeParams::getBufferedSizeBytes() const { return m_bufferedSizeBytes.get(); }

int RkPlayerRuntimeParams::getBufferedSizeReporter() const {
  std::lock_guard<std::mutex> lock(m_bufferedSizeMutex);
  return m_bufferedSizeReporter;
}

void RkPlayerRuntimeParams::setBufferedValue(int64_t value) { m_bufferedValue.set(value); }

int64_t RkPlayerRuntimeParams::getBufferedValue() const { return m_bufferedValue.get(); }

void RkPlayerRuntimeParams::setLastPacketPosition(int64_t position) {
  std::lock_guard<std::mutex> lock(m_lastPacketPositionMutex);
  m_lastPacketPosition = position;
}

int64_t RkPlayerRuntimeParams::getLastPacketPosition() const {
  std::lock_guard<std::mutex> lock(m_lastPacketPositionMutex);
  return m_lastPacketPosition;
}

void RkPlayerRuntimeParams::setVideoFrameReceivedCount(int count) { m_videoFramesReceived.store(count); }
void RkPlayerRuntimeParams::setVideoFrameRenderedCount(int count) { m_videoFramesRendered.store(count); }
void RkPlayerRuntimeParams::setVideoCodecId(int value) { m_videoCodecId.store(value); }
void RkPlayerRuntimeParams::setVideoWidth(int value) { m_videoWidth.store(value); }
void RkPlayerRuntimeParams::setVideoHeight(int value) { m_videoHeight.store(value); }
void RkPlayerRuntimeParams::setVideoProfile(int value) { m_videoProfile.store(value); }
void RkPlayerRuntimeParams::setVideoLevel(int value) { m_videoLevel.store(value); }
void RkPlayerRuntimeParams::setVideoBitRate(int value) { m_videoBitRate.store(value); }
void RkPlayerRuntimeParams::setVideoRotation(int value) { m_videoRotation.store(value); }
void RkPlayerRuntimeParams::setVideoFrameRate(int value) { m_videoFrameRate.store(value); }

void RkPlayerRuntimeParams::setVideoAspectRatio(int numerator, int denominator) {
  // Two separate stores: while 16/9 changes to 4/3, a reader may briefly get 4/9.
  m_aspectRatioNum.store(numerator);
  m_aspectRatioDen.store(denominator);
}

void RkPlayerRuntimeParams::setVideoColorSpace(int value) { m_colorSpace.store(value); }
void RkPlayerRuntimeParams::setAudioCodecId(int value) { m_audioCodecId.store(value); }
void RkPlayerRuntimeParams::setAudioBitRate(int value) { m_audioBitRate.store(value); }
void RkPlayerRuntimeParams::setAudioProfile(int value) { m_audioProfile.store(value); }
void RkPlayerRuntimeParams::setAudioLevel(int value) { m_audioLevel.store(value); }
void RkPlayerRuntimeParams::setAudioSampleRate(int value) { m_sampleRate.store(value); }
void RkPlayerRuntimeParams::setAudioChannels(int value) { m_channels.store(value); }
void RkPlayerRuntimeParams::setAudioSessionId(int value) { m_audioSessionId.store(value); }
void RkPlayerRuntimeParams::setSubtitleValue(int value) { m_subtitleValue.store(value); }

int RkPlayerRuntimeParams::addTrackInfo(RkMediaTrackRecord& record) { return m_trackInfoArray.add(record); }

int RkPlayerRuntimeParams::removeTrackInfo(int trackId) { return m_trackInfoArray.remove(trackId); }

int RkPlayerRuntimeParams::setTrackSelected(int trackId, bool selected) {
  return m_trackInfoArray.setTrackSelected(trackId, selected);
}

// One hold of the list's lock per step, so that no lock is held across the
// walk: a track added or removed meanwhile may be seen or missed.
void RkPlayerRuntimeParams::deselectOtherTracks(int trackType, int keepTrackId) {
  const int count = m_trackInfoArray.getCount();
  for (int index = 0; index < count; ++index) {
    RkMediaTrackRecord record;
    // The list may have shrunk since it was counted, so an index that can't be read is skipped.
    if (m_trackInfoArray.getByIndex(index, &record) != RK_OK) continue;
    // A keepTrackId that no track carries deselects the whole type.
    if (record.trackInfo.trackType == trackType && record.trackId != keepTrackId) {
      m_trackInfoArray.setTrackSelected(record.trackId, false);
    }
  }
}

int RkPlayerRuntimeParams::getTrackInfoByIndex(int index, RkMediaTrackRecord* out) const {
  return m_trackInfoArray.getByIndex(index, out);
}

int RkPlayerRuntimeParams::getTrackInfoById(int trackId, RkMediaTrackRecord* out) const {
  return m_trackInfoArray.getById(trackId, out);
}
