#include "media/core/player/RkWindowsPlayer.h"

#include <atomic>

#include "media/core/player/RkPlayerAPI.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkWindowsPlayerInitConfig.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr const char* kWindowsPlayerTag = "RkPlayerCore.RkWindowsPlayer";

// The next player id. Each Init takes one with a single atomic step, so
// players created on several threads at once never share an id.
std::atomic<int32_t> g_playerCounter{0};

RkWindowsPlayer::CorePlayerPtr makeCorePlayer(int32_t playerId) {
  RkWindowsPlayer::CorePlayerPtr player(new RkPlayerAPI(playerId));
  // Without its thread nothing would ever answer the player's synchronous
  // calls.
  if (!static_cast<RkPlayerAPI*>(player.get())->isPlayerThreadStarted()) player.reset();
  return player;
}

}  // namespace

RkWindowsPlayer::~RkWindowsPlayer() = default;

bool RkWindowsPlayer::Init() { return Init(&makeCorePlayer); }

bool RkWindowsPlayer::Init(const CorePlayerFactory& factory) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "RkWindowsPlayer Init");
  m_corePlayer = factory(g_playerCounter.fetch_add(1));
  return m_corePlayer != nullptr;
}

// ---- IRkWindowsPlayer -------------------------------------------------------

int32_t RkWindowsPlayer::setInitConfig(IRkWindowsPlayerInitConfig* config) {
  if (!config) return RK_ERROR_GENERAL_INVALID_ARG;
  // Only configurations made by this library carry a core configuration.
  auto* windowsConfig = dynamic_cast<RkWindowsPlayerInitConfig*>(config);
  if (!windowsConfig) return RK_ERROR_GENERAL_INVALID_ARG;
  // The core hands every frame to the frame callbacks; subtitles come as
  // frames.
  config->setBool(rk_init_config::bEnableVideoFrameCallback, true);
  config->setInt(rk_init_config::subtitleOutputType, 1);
  return m_corePlayer->setInitConfig(&windowsConfig->initConfig());
}

int32_t RkWindowsPlayer::setHwnd(void* window) {
  m_window = window;
  return 0;
}

int32_t RkWindowsPlayer::prepareWith(int32_t (IRkCorePlayer::*prepareCall)()) {
  m_prepareRequested = true;
  if (!m_window) return RK_ERROR_GENERAL_FAILED;
  const int32_t hr = m_corePlayer->setVideoSurface(m_window);
  if (hr != 0) return hr;
  return (m_corePlayer.get()->*prepareCall)();
}

int32_t RkWindowsPlayer::prepare() { return prepareWith(&IRkCorePlayer::prepare); }
int32_t RkWindowsPlayer::prepareAsync() { return prepareWith(&IRkCorePlayer::prepareAsync); }

int32_t RkWindowsPlayer::stop() {
  m_prepareRequested = false;
  return m_corePlayer->stop();
}

int32_t RkWindowsPlayer::setDataSource(const char* url) { return m_corePlayer->setDataSource(url); }
int32_t RkWindowsPlayer::setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) {
  return m_corePlayer->setDataSourceWithHttpHeader(url, headers);
}
int32_t RkWindowsPlayer::start() { return m_corePlayer->start(); }
int32_t RkWindowsPlayer::pause() { return m_corePlayer->pause(); }
int32_t RkWindowsPlayer::reset() { return m_corePlayer->reset(); }
int32_t RkWindowsPlayer::release() { return m_corePlayer->release(); }
int32_t RkWindowsPlayer::seekToAsync(int64_t positionMs, int32_t seekMode, int64_t opaque) {
  return m_corePlayer->seekToAsync(positionMs, seekMode, opaque);
}
int32_t RkWindowsPlayer::switchDefinitionAsync(const char* definitionId, const HeaderMap& headers, int32_t switchMode,
                                               int64_t opaque) {
  return m_corePlayer->switchDefinitionAsync(definitionId, headers, switchMode, opaque);
}
int32_t RkWindowsPlayer::switchDefinitionAsync(const char* definitionId, int32_t switchMode, int64_t opaque) {
  return m_corePlayer->switchDefinitionAsync(definitionId, switchMode, opaque);
}
int32_t RkWindowsPlayer::addSubtitleTrackSource(const char* url, const char* name) {
  return m_corePlayer->addSubtitleTrackSource(url, name);
}
int32_t RkWindowsPlayer::addAudioTrackSource(const char* url, const char* name) {
  return m_corePlayer->addAudioTrackSource(url, name);
}
int32_t RkWindowsPlayer::selectTrackAsync(int32_t trackIndex, int64_t opaque) {
  return m_corePlayer->selectTrackAsync(trackIndex, opaque);
}
int32_t RkWindowsPlayer::deselectTrackAsync(int32_t trackIndex, int64_t opaque) {
  return m_corePlayer->deselectTrackAsync(trackIndex, opaque);
}
int32_t RkWindowsPlayer::getTrackCount() { return m_corePlayer->getTrackCount(); }
int32_t RkWindowsPlayer::getTrackInfo(int32_t trackIndex, RkMediaTrackInfo* out) {
  return m_corePlayer->getTrackInfo(trackIndex, out);
}
int32_t RkWindowsPlayer::selectProgram(int32_t programIndex, int64_t opaque) {
  return m_corePlayer->selectProgram(programIndex, opaque);
}
int32_t RkWindowsPlayer::getProgramCount() { return m_corePlayer->getProgramCount(); }
int32_t RkWindowsPlayer::getProgramInfo(int32_t programIndex, RkProgramInfo* out) {
  return m_corePlayer->getProgramInfo(programIndex, out);
}
int32_t RkWindowsPlayer::setOptionLong(int32_t optionId, int64_t value1, int64_t value2) {
  return m_corePlayer->setOptionLong(optionId, value1, value2);
}
int32_t RkWindowsPlayer::setOptionObject(int32_t optionId, void* object) {
  return m_corePlayer->setOptionObject(optionId, object);
}
int32_t RkWindowsPlayer::setAudioVolume(float volume) { return m_corePlayer->setAudioVolume(volume); }
int32_t RkWindowsPlayer::setAudioMute(bool mute) { return m_corePlayer->setAudioMute(mute); }
int32_t RkWindowsPlayer::setPlaybackRate(float rate) { return m_corePlayer->setPlaybackRate(rate); }
int32_t RkWindowsPlayer::setAudioNormalizeVolumeParams(const char* params) {
  return m_corePlayer->setAudioNormalizeVolumeParams(params);
}
int32_t RkWindowsPlayer::setLoopback(bool loop, int64_t startMs, int64_t endMs) {
  return m_corePlayer->setLoopback(loop, startMs, endMs);
}
int32_t RkWindowsPlayer::setMessageCallback(IRkPlayerMessageCallback* callback) {
  return m_corePlayer->setMessageCallback(callback);
}
int32_t RkWindowsPlayer::setAudioFrameCallback(IRkAudioFrameCallback* callback) {
  return m_corePlayer->setAudioFrameCallback(callback);
}
int32_t RkWindowsPlayer::setVideoFrameCallback(IRkVideoFrameCallback* callback) {
  return m_corePlayer->setVideoFrameCallback(callback);
}
int32_t RkWindowsPlayer::setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) {
  return m_corePlayer->setSubtitleFrameCallback(callback);
}
int32_t RkWindowsPlayer::setDemuxerCallback(IRkPlayerDemuxerCallback* callback) {
  return m_corePlayer->setDemuxerCallback(callback);
}
int32_t RkWindowsPlayer::setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) {
  return m_corePlayer->setPostProcessFrameCallback(callback);
}
int32_t RkWindowsPlayer::setExternalAVSyncClockGetter(IRkExternalAVSyncClockGetter* getter) {
  return m_corePlayer->setExternalAVSyncClockGetter(getter);
}
int64_t RkWindowsPlayer::getPropertyLong(int32_t id) { return m_corePlayer->getPropertyLong(id); }
void RkWindowsPlayer::getPropertyString(int32_t id, std::string* out) { m_corePlayer->getPropertyString(id, out); }
int32_t RkWindowsPlayer::getVideoWidth() { return m_corePlayer->getVideoWidth(); }
int32_t RkWindowsPlayer::getVideoHeight() { return m_corePlayer->getVideoHeight(); }
int64_t RkWindowsPlayer::getDurationMs() { return m_corePlayer->getDurationMs(); }
int64_t RkWindowsPlayer::getCurrentPositionMs() { return m_corePlayer->getCurrentPositionMs(); }
int64_t RkWindowsPlayer::getAvailablePlayDurationMs() { return m_corePlayer->getAvailablePlayDurationMs(); }
int64_t RkWindowsPlayer::getBufferedSizeBytes() { return m_corePlayer->getBufferedSizeBytes(); }
int32_t RkWindowsPlayer::getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) {
  return m_corePlayer->getSnapshot(pixelFormat, width, height);
}
int64_t RkWindowsPlayer::getAVSyncClock() { return m_corePlayer->getAVSyncClock(); }
int32_t RkWindowsPlayer::getPlayerId() { return m_corePlayer->getPlayerId(); }
IRkWindowsPresenter* RkWindowsPlayer::getPresenter() { return this; }

// ---- IRkWindowsPresenter: external rendering only, so far -------------------

bool RkWindowsPlayer::SetMode(int32_t mode) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "SetMode : %d", mode);
  if (m_prepareRequested) return false;
  return mode == 0;
}

void RkWindowsPlayer::SetAdapter(int32_t adapter) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "SetAdapter : %d", adapter);
}

void RkWindowsPlayer::SetFPS(uint32_t fps) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "SetFPS : %d", static_cast<int>(fps));
}

bool RkWindowsPlayer::StartRenderThread() { return false; }

bool RkWindowsPlayer::AddLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "AddLayer : %d", id);
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsPlayerTag,
              "AddLayer failed because the enhancement_video_render_manager_ptr_ is nullptr");
  return false;
}

void RkWindowsPlayer::RemoveLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "RemoveLayer : %d", id);
}

bool RkWindowsPlayer::ShowLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "ShowLayer : %d", id);
  return false;
}

bool RkWindowsPlayer::HideLayer(int32_t id) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "HideLayer : %d", id);
  return false;
}

bool RkWindowsPlayer::AddLayerFilter(int32_t, int32_t) { return false; }
void RkWindowsPlayer::RemoveLayerFilter(int32_t, int32_t) {}
void RkWindowsPlayer::Resize() {}
bool RkWindowsPlayer::RePaint() { return false; }
bool RkWindowsPlayer::SetLayerBlend(int32_t, int32_t) { return false; }
bool RkWindowsPlayer::SetLayerScaleMode(int32_t, int32_t) { return false; }
bool RkWindowsPlayer::SetLayerDisplayRect(int32_t, const int32_t*) { return false; }
bool RkWindowsPlayer::SetLayerRotation(int32_t, int32_t) { return false; }
bool RkWindowsPlayer::SetLayerFilterParam(int32_t, int32_t, int32_t, int32_t) { return false; }
bool RkWindowsPlayer::UpdateLayerData(int32_t, RkFrame*) { return false; }
