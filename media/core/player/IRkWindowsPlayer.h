// A host's player: the control surface of one player of the core library.
// Slot order is fixed: the media SDK's player adapter and the remote player
// stub rely on it. Results are 0 or a result code unless noted.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class IRkAudioFrameCallback;
class IRkExternalAVSyncClockGetter;
class IRkPlayerDemuxerCallback;
class IRkPlayerMessageCallback;
class IRkPostProcessFrameCallback;
class IRkSubtitleFrameCallback;
class IRkVideoFrameCallback;
class IRkWindowsPlayerInitConfig;
class IRkWindowsPresenter;
struct RkFrame;
struct RkMediaTrackInfo;
struct RkProgramInfo;

class IRkWindowsPlayer {
 public:
  using HeaderMap = std::map<std::string, std::string>;

  virtual ~IRkWindowsPlayer() = default;
  // Rewrites the configuration's render keys for this player's output (the
  // caller's object changes), then hands it to the core.
  virtual int32_t setInitConfig(IRkWindowsPlayerInitConfig* config) = 0;
  virtual int32_t setHwnd(void* window) = 0;
  virtual int32_t setDataSource(const char* url) = 0;
  virtual int32_t setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) = 0;
  virtual int32_t prepare() = 0;
  virtual int32_t prepareAsync() = 0;
  virtual int32_t start() = 0;
  virtual int32_t pause() = 0;
  virtual int32_t stop() = 0;
  virtual int32_t reset() = 0;
  virtual int32_t release() = 0;
  virtual int32_t seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) = 0;
  virtual int32_t switchDefinitionAsync(const char* definitionId, const HeaderMap& headers, int32_t switchMode,
                                        int64_t opaque) = 0;
  virtual int32_t switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) = 0;
  virtual int32_t addSubtitleTrackSource(const char* url, const char* name) = 0;
  virtual int32_t addAudioTrackSource(const char* url, const char* name) = 0;
  virtual int32_t selectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual int32_t deselectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual int32_t getTrackCount() = 0;
  virtual int32_t getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) = 0;
  virtual int32_t selectProgram(int32_t programIndex, int64_t opaque) = 0;
  virtual int32_t getProgramCount() = 0;
  virtual int32_t getProgramInfo(int32_t programIndex, RkProgramInfo* out) = 0;
  virtual int32_t setOptionLong(int32_t optionId, int64_t value1, int64_t value2) = 0;
  virtual int32_t setOptionObject(int32_t optionId, void* object) = 0;
  virtual int32_t setAudioVolume(float volume) = 0;
  virtual int32_t setAudioMute(bool mute) = 0;
  virtual int32_t setPlaybackRate(float rate) = 0;
  virtual int32_t setAudioNormalizeVolumeParams(const char* params) = 0;
  virtual int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) = 0;
  virtual int32_t setMessageCallback(IRkPlayerMessageCallback* callback) = 0;
  virtual int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) = 0;
  virtual int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) = 0;
  virtual int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) = 0;
  virtual int32_t setDemuxerCallback(IRkPlayerDemuxerCallback* callback) = 0;
  virtual int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) = 0;
  virtual int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) = 0;
  virtual int64_t getPropertyLong(int32_t id) = 0;
  virtual void getPropertyString(int32_t id, std::string* out) = 0;
  virtual int32_t getVideoWidth() = 0;
  virtual int32_t getVideoHeight() = 0;
  virtual int64_t getDurationMs() = 0;
  virtual int64_t getCurrentPositionMs() = 0;
  virtual int64_t getAvailablePlayDurationMs() = 0;
  virtual int64_t getBufferedSizeBytes() = 0;
  // A new frame the caller releases, or null.
  virtual RkFrame* getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) = 0;
  virtual int64_t getAVSyncClock() = 0;
  // Valid right after creation.
  virtual int32_t getPlayerId() = 0;
  // The player's own presenter; it lives exactly as long as the player.
  virtual IRkWindowsPresenter* getPresenter() = 0;
};
