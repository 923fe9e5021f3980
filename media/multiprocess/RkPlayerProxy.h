// A core player that runs in the player child process, as the host sees it:
// every player call becomes one synchronous player request on the player's
// own pipe (the host serves it; the child's stub connects), answered by the
// stub with the core player's result. The child's events and frames come
// back as player callback requests, handled on the channel's pool threads and
// turned into calls of the host's message, video and audio frame callbacks.
// The command catalogue (values, replies, no-reply results) is
// RkRemoteCatalogue.h.
//
// A call that gets no reply within the channel's wait (child not yet
// connected, busy or gone) gives its catalogue row's no-reply value and
// leaves out-values alone; so does a reply whose values cannot be read (a
// child of another version), logged once per proxy. After the channel fails,
// the host's message callback hears onError(1001, 11090101) and later calls
// return at once.
//
// Calls made before the child has connected are held by the channel and sent
// once it connects, so an early setInitConfig or setMessageCallback is not
// lost as long as the child connects within the wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/player/IRkWindowsPlayer.h"
#include "media/multiprocess/IRkIpcListener.h"
#include "media/multiprocess/RkGuardedCallback.h"
#include "media/multiprocess/RkRefPtr.h"
#include "media/multiprocess/RkRemoteCatalogue.h"
#include "platform/pipe/PeerCredentials.h"
#include "support/Clock.h"

class IRkIpcChannel;
class RkFrameTransferBuffer;
class RkIpcStreamMessage;
class RkPresentProxy;
struct RkFrame;

class RkPlayerProxy final : public IRkWindowsPlayer, public IRkIpcListener {
 public:
  explicit RkPlayerProxy(support::Clock& clock = support::steadyClock());
  ~RkPlayerProxy() override;
  RkPlayerProxy(const RkPlayerProxy&) = delete;
  RkPlayerProxy& operator=(const RkPlayerProxy&) = delete;

  // Serves the player pipe `baseName` ("\\.\Pipe\Player1"). 0, or 11090014
  // when the pipe cannot be made (logged; everything is released). Once,
  // before any other call.
  int32_t Init(const std::string& baseName);
  // Who may be the stub at the other end (before Init); by default any
  // process of this user.
  void SetPeerCheck(platform::pipe::PeerCheck check);

  // IRkWindowsPlayer.
  int32_t setInitConfig(IRkWindowsPlayerInitConfig* config) override;
  int32_t setHwnd(void* window) override;
  int32_t setDataSource(const char* url) override;
  int32_t setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) override;
  // 0 without contacting the child: remote players are prepared with prepareAsync.
  int32_t prepare() override;
  int32_t prepareAsync() override;
  int32_t start() override;
  int32_t pause() override;
  int32_t stop() override;
  int32_t reset() override;
  int32_t release() override;
  int32_t seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) override;
  int32_t switchDefinitionAsync(const char* definitionId, const HeaderMap& headers, int32_t switchMode,
                                int64_t opaque) override;
  int32_t switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) override;
  int32_t addSubtitleTrackSource(const char* url, const char* name) override;
  int32_t addAudioTrackSource(const char* url, const char* name) override;
  int32_t selectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  int32_t deselectTrackAsync(int32_t trackIndex, int64_t opaque) override;
  int32_t getTrackCount() override;
  int32_t getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) override;
  int32_t selectProgram(int32_t programIndex, int64_t opaque) override;
  int32_t getProgramCount() override;
  int32_t getProgramInfo(int32_t programIndex, RkProgramInfo* out) override;
  int32_t setOptionLong(int32_t optionId, int64_t value1, int64_t value2) override;
  // 11000001 without contacting the child: objects do not cross.
  int32_t setOptionObject(int32_t optionId, void* object) override;
  int32_t setAudioVolume(float volume) override;
  int32_t setAudioMute(bool mute) override;
  int32_t setPlaybackRate(float rate) override;
  int32_t setAudioNormalizeVolumeParams(const char* params) override;
  int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) override;
  // The four setters store the callback (waiting for running calls of the
  // old one), then tell the child whether to forward.
  int32_t setMessageCallback(IRkPlayerMessageCallback* callback) override;
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) override;
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) override;
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) override;
  // 0; the arguments are ignored (nothing of these crosses).
  int32_t setDemuxerCallback(IRkPlayerDemuxerCallback* callback) override;
  int32_t setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) override;
  int32_t setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) override;
  int64_t getPropertyLong(int32_t id) override;
  void getPropertyString(int32_t id, std::string* out) override;
  int32_t getVideoWidth() override;
  int32_t getVideoHeight() override;
  int64_t getDurationMs() override;
  int64_t getCurrentPositionMs() override;
  int64_t getAvailablePlayDurationMs() override;
  int64_t getBufferedSizeBytes() override;
  // The snapshot as a frame (one reference, the caller's), read from the
  // transfer buffer the reply names; null when no frame came.
  RkFrame* getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) override;
  int64_t getAVSyncClock() override;
  int32_t getPlayerId() override;
  // The same presenter proxy on every call, until the proxy goes.
  IRkWindowsPresenter* getPresenter() override;

  // IRkIpcListener.
  RkIpcMessage OnRequest(const RkIpcMessage& request) override;
  void OnConnected(const RkIpcMessage& message) override;
  void OnError(int code) override;

 private:
  RkIpcStreamMessage Request(RkPlayerCommand command);
  // Sends and returns the reply, or nothing (the default message) when no
  // reply came.
  RkIpcMessage Send(const RkIpcStreamMessage& request);
  // Sends and reads the reply's one value with `read`; `noReply` when no
  // reply came or it could not be read.
  template <class T>
  T CallFor(const RkIpcStreamMessage& request, T (RkIpcStreamMessage::*read)(), T noReply);
  int32_t CallForResult(const RkIpcStreamMessage& request);
  int32_t CallForInt(RkPlayerCommand command);
  int64_t CallForLong(RkPlayerCommand command);
  int32_t SetCallbackFlag(RkPlayerCommand command, bool clear);
  void LogUndecodable(int32_t command);
  void ReleaseAll();

  // Category-3 handlers; each reads its values (throwing when it cannot).
  void OnAsyncCallResult(RkIpcStreamMessage& request);
  void OnInfoLong(RkIpcStreamMessage& request);
  void OnInfoObject(RkIpcStreamMessage& request);
  void OnErrorCallback(RkIpcStreamMessage& request);
  void OnVideoFrame(RkIpcStreamMessage& request);
  void OnAudioFrame(RkIpcStreamMessage& request);

  support::Clock& clock_;
  platform::pipe::PeerCheck peerCheck_;
  IRkWindowsPlayerInitConfig* config_ = nullptr;  // not owned; read only during setInitConfig
  RkRefPtr<IRkIpcChannel> channel_;
  RkGuardedCallback<IRkPlayerMessageCallback> messageCallback_;
  RkGuardedCallback<IRkAudioFrameCallback> audioCallback_;
  RkGuardedCallback<IRkVideoFrameCallback> videoCallback_;
  RkGuardedCallback<IRkSubtitleFrameCallback> subtitleCallback_;
  std::unique_ptr<RkPresentProxy> presenter_;
  // Frame readers, made on first use with the first name received.
  std::mutex readersMutex_;
  std::unique_ptr<RkFrameTransferBuffer> videoReader_;
  std::unique_ptr<RkFrameTransferBuffer> audioReader_;
  std::unique_ptr<RkFrameTransferBuffer> snapshotReader_;
  std::atomic<bool> loggedUndecodable_{false};
};
