// The core player as its owner (the Windows player facade) sees it. Slot
// order is fixed: the facade and the remote player stub rely on it.
// Results are 0 or a result code unless an operation says otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/core/player/RkPlayerReportRecords.h"

// Declares the whole control surface of a player as pure virtual calls: source and transport,
// tracks and programs, options, output and callbacks, then queries. Calls that take an `opaque`
// value finish later, and the value comes back with the result in
// IRkPlayerMessageCallback::onASyncCallResult, which lets the owner match answers to requests.
// Times here are in milliseconds where the name ends in Ms, while the runtime parameters inside
// the core use microseconds.
class IRkAudioFrameCallback;
class IRkExternalAVSyncClockGetter;
class IRkPlayerDemuxerCallback;
class IRkPlayerEventRecordCallback;
class IRkPlayerMessageCallback;
class IRkPostProcessFrameCallback;
class IRkSubtitleFrameCallback;
class IRkVideoFrameCallback;
class RkPlayerInitConfig;
struct RkFrame;
struct RkMediaTrackInfo;
struct RkProgramInfo;

// HTTP headers of a source, name to value.
using RkHttpHeaderMap = std::map<std::string, std::string>;

class IRkCorePlayer {
 public:
  // Declared first and therefore part of the fixed slot order. Inserting or moving a virtual call
  // shifts the slots after it, and code built against the old order would then call the wrong
  // operation.
  virtual ~IRkCorePlayer() = default;

  virtual int32_t setInitConfig(RkPlayerInitConfig* config) = 0;
  virtual int32_t setDataSource(const char* url) = 0;
  // The headers arrive by value, so the caller's map may change or go away after the call.
  virtual int32_t setDataSourceWithHttpHeader(const char* url, RkHttpHeaderMap headers) = 0;
  virtual int32_t prepare() = 0;
  // A 0 here does not yet mean that the source is ready; the outcome arrives later through the
  // callbacks.
  virtual int32_t prepareAsync() = 0;
  virtual int32_t start() = 0;
  virtual int32_t pause() = 0;
  virtual int32_t stop() = 0;
  virtual int32_t reset() = 0;
  virtual int32_t release() = 0;
  // A position of 1500 is 1.5 seconds, which is 1500000 in the core's microsecond parameters.
  virtual int32_t seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) = 0;
  virtual int32_t switchDefinitionAsync(const char* definitionId, RkHttpHeaderMap headers, int32_t switchMode,
                                        int64_t opaque) = 0;
  // Same operation without headers, but an overload with its own slot, so neither can replace the
  // other.
  virtual int32_t switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) = 0;
  virtual int32_t addSubtitleTrackSource(const char* url, const char* name) = 0;
  // Unlike the source and definition calls, this one takes the headers by reference; an
  // implementation that needs them after returning must copy them.
  virtual int32_t addSubtitleTrackSourceWithHttpHeader(const char* url, const char* name,
                                                       const RkHttpHeaderMap& headers) = 0;
  virtual int32_t addAudioTrackSource(const char* url, const char* name) = 0;
  virtual int32_t addAudioTrackSourceWithHttpHeader(const char* url, const char* name,
                                                    const RkHttpHeaderMap& headers) = 0;
  virtual int32_t selectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  virtual int32_t deselectTrackAsync(int32_t trackIndex, int64_t opaque) = 0;
  // The number of tracks; 0 in a state that allows no track calls.
  virtual int32_t getTrackCount() = 0;
  virtual int32_t getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) = 0;
  // Takes an `opaque` like the calls named Async, although its own name lacks the suffix.
  virtual int32_t selectProgram(int32_t programIndex, int64_t opaque) = 0;
  virtual int32_t getProgramCount() = 0;
  virtual int32_t getProgramInfo(int32_t programIndex, RkProgramInfo* out) = 0;
  virtual int32_t setOptionLong(int32_t optionId, int64_t value1, int64_t value2) = 0;
  // The pointer carries no type, so the caller must pass exactly the type that belongs to
  // `optionId`; the compiler cannot catch a mismatch.
  virtual int32_t setOptionObject(int32_t optionId, void* object) = 0;
  virtual int32_t setAudioVolume(float volume) = 0;
  virtual int32_t setAudioMute(bool mute) = 0;
  virtual int32_t setPlaybackRate(float rate) = 0;
  virtual int32_t setAudioNormalizeVolumeParams(const char* params) = 0;
  virtual int32_t setVideoSurface(void* surface) = 0;
  virtual int32_t setVideoSurfaceWithType(void* surface, int32_t surfaceType) = 0;
  virtual int32_t setVideoGravity(int32_t scaleMode) = 0;
  virtual int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) = 0;
  virtual int32_t setMessageCallback(IRkPlayerMessageCallback* callback) = 0;
  virtual int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) = 0;
  virtual int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) = 0;
  virtual int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) = 0;
  virtual int32_t setDemuxerCallback(IRkPlayerDemuxerCallback* callback) = 0;
  // Held weakly, so registering does not keep the receiver alive; it must be locked before each
  // use, and a failed lock means that it is gone.
  virtual void setEventRecordCallback(const std::weak_ptr<IRkPlayerEventRecordCallback>& callback) = 0;
  virtual int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) = 0;
  virtual int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) = 0;
  virtual int64_t getPropertyLong(int32_t id) = 0;
  // Returns no result code, so the caller can learn of the outcome only from the string.
  virtual void getPropertyString(int32_t id, std::string* out) = 0;
  virtual int32_t getVideoWidth() = 0;
  virtual int32_t getVideoHeight() = 0;
  virtual int64_t getDurationMs() = 0;
  virtual int64_t getCurrentPositionMs() = 0;
  virtual int64_t getAvailablePlayDurationMs() = 0;
  virtual int64_t getBufferedSizeBytes() = 0;
  // A new frame the caller releases, or null.
  virtual RkFrame* getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) = 0;
  virtual RkFrame* getSubtitleSnapshot(int32_t pixelFormat, int32_t width, int32_t height) = 0;
  virtual int64_t getAVSyncClock() = 0;
  virtual int32_t getPlayerId() = 0;
  virtual int64_t getLastPacketPosition() = 0;
  // Returned by value, so the caller's copy does not change while playback goes on.
  virtual RkPlayerReportParams getReportParams() = 0;
  virtual RkPlayerReportCounters getReportCounters() = 0;
  virtual RkPlayerReportCounters takeReportCounters() = 0;
};
