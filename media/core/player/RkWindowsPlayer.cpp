/*
 * Joins a core player to a render manager that draws its frames. Init makes both and registers the
 * manager as the core's frame callbacks; setInitConfig and prepareWith then give the manager the
 * renderer type and the window, so that it presents in place of the core. Start and pause go to
 * the core first and reach the manager only on success. Host frame callbacks are handed to the
 * manager while there is one, otherwise to the core. The other calls forward through m_corePlayer
 * without a null check, so Init must have succeeded before them.
 */
#include "media/core/player/RkWindowsPlayer.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "media/core/player/RkEnhancementVideoRenderManager.h"
#include "media/core/player/RkPlayerAPI.h"
#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/player/RkWindowsPlayerInitConfig.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

constexpr const char* kWindowsPlayerTag = "RkPlayerCore.RkWindowsPlayer";

// The next player id. Each Init takes one with a single atomic step, so
// players created on several threads at once never share an id.
std::atomic<int32_t> g_playerCounter{0};

// The factory used when Init gets none. The downcast is valid because the object was made as an
// RkPlayerAPI just above it, and a null result makes Init return false.
RkWindowsPlayer::CorePlayerPtr makeCorePlayer(int32_t playerId) {
  RkWindowsPlayer::CorePlayerPtr player(new RkPlayerAPI(playerId));
  // Without its thread nothing would ever answer the player's synchronous
  // calls.
  if (!static_cast<RkPlayerAPI*>(player.get())->isPlayerThreadStarted()) player.reset();
  return player;
}

}  // namespace

RkWindowsPlayer::RkWindowsPlayer() = default;

RkWindowsPlayer::~RkWindowsPlayer() {
  // The core player ends its threads (and so its frame deliveries) first.
  m_corePlayer.reset();
  // Gives up only this player's share. A start or pause still in progress holds its own, and the
  // manager then lives until that call returns.
  m_renderManager.reset();
}

bool RkWindowsPlayer::Init() { return Init(&makeCorePlayer); }

// The id is taken before the factory runs, so a failed Init uses it up: if the player with id 0
// cannot be made, the next Init gets id 1.
bool RkWindowsPlayer::Init(const CorePlayerFactory& factory) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kWindowsPlayerTag, "RkWindowsPlayer Init");
  m_corePlayer = factory(g_playerCounter.fetch_add(1));
  if (!m_corePlayer) return false;
  // With false, a refusal of the video callback by the core is ignored. When no manager can be
  // made, the core player is dropped again, so no half-built pair remains.
  if (!attachRenderManager(false)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsPlayerTag, "RkWindowsPlayer new RkEnhancementVideoRenderManager failed");
    m_corePlayer.reset();
    return false;
  }
  return true;
}

bool RkWindowsPlayer::attachRenderManager(bool requireAccepted) {
  std::unique_ptr<RkEnhancementVideoRenderManager> manager(new (std::nothrow) RkEnhancementVideoRenderManager());
  if (!manager) return false;
  // The callback is registered in either case; `requireAccepted` only decides whether a refusal
  // counts. On refusal the new manager is destroyed at return and m_renderManager keeps its former
  // value.
  if (m_corePlayer->setVideoFrameCallback(manager.get()) != 0 && requireAccepted) return false;
  m_corePlayer->setSubtitleFrameCallback(manager->subtitleSink());
  // Moving into the shared pointer does not move the object, so the raw pointers just given to the
  // core stay valid. A former manager is released only here, after the core has been given the new
  // one.
  m_renderManager = std::move(manager);
  return true;
}

// ---- IRkWindowsPlayer -------------------------------------------------------

int32_t RkWindowsPlayer::setInitConfig(IRkWindowsPlayerInitConfig* config) {
  if (!config) return RK_ERROR_GENERAL_INVALID_ARG;
  // Only configurations made by this library carry a core configuration.
  auto* windowsConfig = dynamic_cast<RkWindowsPlayerInitConfig*>(config);
  if (!windowsConfig) return RK_ERROR_GENERAL_INVALID_ARG;
  if (m_renderManager) {
    // The manager draws: it takes over the renderer type, and the core makes
    // no video renderer of its own.
    const int32_t type = config->getInt(rk_init_config::videoRendererType);
    // Only these values reach the manager; with another one its renderer type is left alone. The
    // type has to be read before the entry is overwritten with -1 below, which changes the
    // caller's own configuration and not a copy.
    if (type == -2 || type == -1 || type == 105 || type == 106 || type == 107) m_renderManager->SetRenderType(type);
    m_renderManager->SetPresentAlways(config->getBool(rk_init_config::videoRenderPresentAlways));
    config->setInt(rk_init_config::videoRendererType, -1);
  }
  // The core hands every frame to the frame callbacks; subtitles come as
  // frames.
  config->setBool(rk_init_config::bEnableVideoFrameCallback, true);
  config->setInt(rk_init_config::subtitleOutputType, 1);
  // `windowsConfig` and `config` are the same object, so the entries are set first and the core
  // configuration is handed over last.
  return m_corePlayer->setInitConfig(&windowsConfig->initConfig());
}

// Only remembers the handle; it is put to use at the next prepare. Null is accepted here and makes
// that prepare fail.
int32_t RkWindowsPlayer::setHwnd(void* window) {
  m_window = window;
  return 0;
}

// The steps shared by prepare and prepareAsync, which differ only in the core method passed in.
// The flag is set before the window is checked, so it stays set when a later step fails, until
// stop clears it.
int32_t RkWindowsPlayer::prepareWith(int32_t (IRkCorePlayer::*prepareCall)()) {
  m_prepareRequested = true;
  if (!m_window) return RK_ERROR_GENERAL_FAILED;
  int32_t hr = 0;
  if (m_renderManager) {
    // Window handles are the stand-in's 32-bit window ids.
    if (!m_renderManager->SetWindow(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_window))))
      return RK_ERROR_GENERAL_FAILED;
    // The manager's device pointer travels as an integer option. It is asked for only after
    // SetWindow has succeeded, and it must reach the core before the prepare call below.
    hr = m_corePlayer->setOptionLong(LONG1_VIDEO_DEVICE_INTERFACE,
                                     static_cast<int64_t>(reinterpret_cast<intptr_t>(m_renderManager->videoDevice())),
                                     0);
  } else {
    hr = m_corePlayer->setVideoSurface(m_window);
  }
  if (hr != 0) return hr;
  // std::unique_ptr has no ->* operator, so the member pointer is applied to the raw pointer.
  return (m_corePlayer.get()->*prepareCall)();
}

int32_t RkWindowsPlayer::prepare() { return prepareWith(&IRkCorePlayer::prepare); }
int32_t RkWindowsPlayer::prepareAsync() { return prepareWith(&IRkCorePlayer::prepareAsync); }

// The flag is cleared whatever the core answers. Unlike start and pause, this does not call the
// render manager.
int32_t RkWindowsPlayer::stop() {
  m_prepareRequested = false;
  return m_corePlayer->stop();
}

int32_t RkWindowsPlayer::setDataSource(const char* url) { return m_corePlayer->setDataSource(url); }
int32_t RkWindowsPlayer::setDataSourceWithHttpHeader(const char* url, const HeaderMap& headers) {
  return m_corePlayer->setDataSourceWithHttpHeader(url, headers);
}
// A host may destroy this player inside a report the core sends while start
// or pause runs: after the core's call only the local copies are touched.
int32_t RkWindowsPlayer::start() {
  const std::shared_ptr<RkEnhancementVideoRenderManager> manager = m_renderManager;
  const int32_t hr = m_corePlayer->start();
  // The manager follows only when the core returned 0, so after a failed start it is left as it
  // was.
  if (hr == 0 && manager) manager->Start();
  return hr;
}
int32_t RkWindowsPlayer::pause() {
  const std::shared_ptr<RkEnhancementVideoRenderManager> manager = m_renderManager;
  const int32_t hr = m_corePlayer->pause();
  if (hr == 0 && manager) manager->Pause();
  return hr;
}
// Goes to the core alone: the stored window, the prepare flag and the render manager stay as they
// are, and so they do with release.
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
// Passes options on unchanged. A host value for LONG1_VIDEO_DEVICE_INTERFACE is followed by the
// manager's own device at the next prepare, as prepareWith sets that option again.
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
// Both the manager and the core get the callback, so either can report to the host; the result is
// the core's alone.
int32_t RkWindowsPlayer::setMessageCallback(IRkPlayerMessageCallback* callback) {
  if (m_renderManager) m_renderManager->SetMessageCallback(callback);
  return m_corePlayer->setMessageCallback(callback);
}
int32_t RkWindowsPlayer::setAudioFrameCallback(IRkAudioFrameCallback* callback) {
  return m_corePlayer->setAudioFrameCallback(callback);
}
// With a manager, the core already has that manager as its frame callback, so the host's callback
// goes to the manager and the result is 0 without asking the core.
int32_t RkWindowsPlayer::setVideoFrameCallback(IRkVideoFrameCallback* callback) {
  if (!m_renderManager) return m_corePlayer->setVideoFrameCallback(callback);
  m_renderManager->SetVideoFrameCallback(callback);
  return 0;
}
// The same split as for video frames; here the core was given the manager's subtitleSink().
int32_t RkWindowsPlayer::setSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) {
  if (!m_renderManager) return m_corePlayer->setSubtitleFrameCallback(callback);
  m_renderManager->SetSubtitleFrameCallback(callback);
  return 0;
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
// This and the following queries keep no copy here; each call asks the core again.
int64_t RkWindowsPlayer::getPropertyLong(int32_t id) { return m_corePlayer->getPropertyLong(id); }
void RkWindowsPlayer::getPropertyString(int32_t id, std::string* out) { m_corePlayer->getPropertyString(id, out); }
int32_t RkWindowsPlayer::getVideoWidth() { return m_corePlayer->getVideoWidth(); }
int32_t RkWindowsPlayer::getVideoHeight() { return m_corePlayer->getVideoHeight(); }
int64_t RkWindowsPlayer::getDurationMs() { return m_corePlayer->getDurationMs(); }
int64_t RkWindowsPlayer::getCurrentPositionMs() { return m_corePlayer->getCurrentPositionMs(); }
int64_t RkWindowsPlayer::getAvailablePlayDurationMs() { return m_corePlayer->getAvailablePlayDurationMs(); }
int64_t RkWindowsPlayer::getBufferedSizeBytes() { return m_corePlayer->getBufferedSizeBytes(); }
RkFrame* RkWindowsPlayer::getSnapshot(int32_t pixelFormat, int32_t width, int32_t height) {
  return m_corePlayer->getSnapshot(pixelFormat, width, height);
}
int64_t RkWindowsPlayer::getAVSyncClock() { return m_corePlayer->getAVSyncClock(); }
int32_t RkWindowsPlayer::getPlayerId() { return m_corePlayer->getPlayerId(); }
// The presenter is this same object seen through its other base class, so it is valid only as long
// as the player and must not be deleted separately.
IRkWindowsPresenter* RkWindowsPlayer::getPresenter() { return this; }
