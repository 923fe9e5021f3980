// The object a host holds for one player: the player control surface, which
// forwards almost everything to one core player, and the video output
// control. While it renders internally (mode 1, from creation) a render
// manager takes the core's frames and presents them on the host's window;
// after SetMode(0) the host's frame callbacks get them straight from the core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/core/player/IRkCorePlayer.h"
#include "media/core/player/IRkWindowsPlayer.h"
#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/player/RkCorePlayerDeleter.h"

class RkEnhancementVideoRenderManager;

class RkWindowsPlayer final : public IRkWindowsPlayer, public IRkWindowsPresenter {
 public:
  using CorePlayerPtr = std::unique_ptr<IRkCorePlayer, RkCorePlayerDeleter>;
  // Makes the core player with the given id; null when it cannot run.
  using CorePlayerFactory = std::function<CorePlayerPtr(int32_t playerId)>;

  RkWindowsPlayer();
  ~RkWindowsPlayer() override;
  RkWindowsPlayer(const RkWindowsPlayer&) = delete;
  RkWindowsPlayer& operator=(const RkWindowsPlayer&) = delete;

  // The render manager while rendering internally (tests look at its lists).
  RkEnhancementVideoRenderManager* renderManagerForTesting() { return m_renderManager.get(); }

  // Takes the next player id of the process and makes the core player.
  bool Init();
  bool Init(const CorePlayerFactory& factory);

  // IRkWindowsPlayer
  int32_t setInitConfig(IRkWindowsPlayerInitConfig* config) override;
  int32_t setHwnd(void* window) override;
  int32_t setDataSource(const char* url) override;
  int32_t setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) override;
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
  int32_t setOptionObject(int32_t optionId, void* object) override;
  int32_t setAudioVolume(float volume) override;
  int32_t setAudioMute(bool mute) override;
  int32_t setPlaybackRate(float rate) override;
  int32_t setAudioNormalizeVolumeParams(const char* params) override;
  int32_t setLoopback(bool loop, int64_t startMs, int64_t endMs) override;
  int32_t setMessageCallback(IRkPlayerMessageCallback* callback) override;
  int32_t setAudioFrameCallback(IRkAudioFrameCallback* callback) override;
  int32_t setVideoFrameCallback(IRkVideoFrameCallback* callback) override;
  int32_t setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) override;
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
  RkFrame* getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) override;
  int64_t getAVSyncClock() override;
  int32_t getPlayerId() override;
  IRkWindowsPresenter* getPresenter() override;

  // IRkWindowsPresenter
  bool SetMode(int32_t mode) override;
  void SetAdapter(int32_t adapter) override;
  void SetFPS(uint32_t fps) override;
  bool StartRenderThread() override;
  bool AddLayer(int32_t id) override;
  void RemoveLayer(int32_t id) override;
  bool ShowLayer(int32_t id) override;
  bool HideLayer(int32_t id) override;
  bool AddLayerFilter(int32_t id, int32_t filterType) override;
  void RemoveLayerFilter(int32_t id, int32_t filterType) override;
  void Resize() override;
  bool RePaint() override;
  bool SetLayerBlend(int32_t id, int32_t value) override;
  bool SetLayerScaleMode(int32_t id, int32_t mode) override;
  bool SetLayerDisplayRect(int32_t id, const int32_t* rect) override;
  bool SetLayerRotation(int32_t id, int32_t degrees) override;
  bool SetLayerFilterParam(int32_t id, int32_t filterType, int32_t param, int32_t value) override;
  bool UpdateLayerData(int32_t id, RkFrame* frame) override;

 private:
  // Hands the window to the render manager or the core, then runs the given prepare.
  int32_t prepareWith(int32_t (IRkCorePlayer::*prepareCall)());
  // A new render manager as the core's frame callbacks; false when it cannot be
  // made, or, with `requireAccepted`, when the core refuses it.
  bool attachRenderManager(bool requireAccepted);
  // Runs `op` on the renderer's layer `id`; false without one.
  template <class Op>
  bool withLayer(int32_t id, Op&& op);

  // Shared so that a call in progress keeps it alive when a callback it
  // triggered destroys this player.
  std::shared_ptr<RkEnhancementVideoRenderManager> m_renderManager;
  CorePlayerPtr m_corePlayer;
  bool m_prepareRequested = false;
  void* m_window = nullptr;
};
