/*
 * Passes the owner's calls to the current audio output and swaps in another output when that one
 * fails. Settings are remembered as they pass, because TryRestore must repeat them on a
 * replacement: configuration, callbacks and options, then init, volume, mute, play and the frame
 * that failed. The owner sets the type list and calls TryCreateAudioRender before anything else;
 * without a renderer the setters answer RK_ERROR_GENERAL_NOT_INITIALIZED and remember nothing. A
 * failed init or play moves on at once, a failed write only after the per-type budget is used up.
 */
#include "media/core/renderer/audio/RkAudioRenderAdapter.h"

#include <mutex>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderVirtual.h"
#include "media/core/renderer/audio/output/RkAudioRenderWindows.h"
#include "media/core/utils/IRkRendererInterruptCallback.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

constexpr const char* kAudioRenderAdapterTag = "RkAudioRenderAdapter";

// Guards the instance counter. The mutex is built on first use, so it is ready even for an adapter
// created during static initialisation. The destructor holds it while the renderer is destroyed,
// so a renderer's destructor must not create, destroy or count adapters: the mutex is not
// recursive.
std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}
int32_t g_audioRenderAdapterInstanceCounter = 0;


}  // namespace

// DirectSound, WASAPI and waveOut are one renderer with three back ends; the
// virtual renderer stands for "no device".
IRkAudioRenderer* RkAudioRenderAdapter::FactoryWrapper::createAudioRender(int32_t type, const std::string& deviceId) {
  switch (type) {
    case RK_AUDIO_RENDERER_DSOUND:
    case RK_AUDIO_RENDERER_WASAPI:
    case RK_AUDIO_RENDERER_WAVEOUT:
      return new RkAudioRenderWindows(type, deviceId);
    case RK_AUDIO_RENDERER_VIRTUAL:
      return new RkAudioRenderVirtual();
    default:
      RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderAdapterTag, "no audio renderer of type %s",
                  getRkRendererTypeName(type));
      return nullptr;
  }
}

RkAudioRenderAdapter::RkAudioRenderAdapter(std::unique_ptr<FactoryWrapper> factory)
    : m_factory(factory ? std::move(factory) : std::make_unique<FactoryWrapper>()) {
  std::lock_guard<std::mutex> lock(instanceMutex());
  // The id is the number of adapters alive before this one. It only labels a log line and can
  // repeat: with 0 and 1 alive, destroying 0 makes the next adapter 1 again.
  m_instanceId = g_audioRenderAdapterInstanceCounter++;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag, "Constructor. instance %d",
              g_audioRenderAdapterInstanceCounter);
}

RkAudioRenderAdapter::~RkAudioRenderAdapter() {
  std::lock_guard<std::mutex> lock(instanceMutex());
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag, "Destructor. instance %d",
              g_audioRenderAdapterInstanceCounter);
  // Members are destroyed in reverse order of declaration, which would take the factory first. The
  // explicit resets let the renderer go while the factory that made it still exists.
  m_renderer.reset();
  m_factory.reset();
  --g_audioRenderAdapterInstanceCounter;
}

int32_t RkAudioRenderAdapter::getInstanceCount() {
  std::lock_guard<std::mutex> lock(instanceMutex());
  return g_audioRenderAdapterInstanceCounter;
}

void RkAudioRenderAdapter::setRendererTypes(const std::vector<int32_t>& types) {
  m_allTypes = types;
  m_remainingTypes.assign(types.begin(), types.end());
}

void RkAudioRenderAdapter::releaseRenderer() {
  if (!m_renderer) return;
  m_renderer->unInit();
  m_renderer.reset();
}

int32_t RkAudioRenderAdapter::TryCreateAudioRender() {
  // The old renderer goes first, so a failed creation leaves no renderer at all instead of the
  // former one.
  releaseRenderer();
  if (m_factory && !m_remainingTypes.empty()) {
    m_currentType = m_remainingTypes.front();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag, "tryCreateAudioRender, type:%s",
                getRkRendererTypeName(m_currentType));
    m_renderer.reset(m_factory->createAudioRender(m_currentType, m_params.audioDeviceGuid));
    // Tried once per walk through the list, whether or not it came up.
    m_remainingTypes.pop_front();
  }
  if (!m_renderer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderAdapterTag, "Create renderer failed.");
    return RK_ERROR_PLAYER_CREATE_AUDIO_RENDERER_FAILED;
  }
  return RK_OK;
}

// Prepares a freshly created renderer up to, but not including, init. The format reference points
// into m_params, so when the renderer refuses the remembered format, the preferred one overwrites
// it there and is what configure receives.
int32_t RkAudioRenderAdapter::TryReConfig() {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const char* typeName = getRkRendererTypeName(m_currentType);
  RkAudioParams& a = m_params.audioParams;
  if (!m_renderer->isAudioParamsSupported(&a)) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderAdapterTag,
                "Renderer(%s) can not support format(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s|) ", typeName,
                a.channels, rkLogInt64(a.channelLayout), a.sampleRate,
                getRkSampleFormatName(a.sampleFormat));
    const int32_t ret = m_renderer->getPreferredSupportedAudioParams(&a);
    if (ret != RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderAdapterTag, "getPreferredSupportedAudioParams failed:%d.", ret);
      return ret;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderAdapterTag,
                "Renderer(%s) use preferred format(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s|) ", typeName,
                a.channels, rkLogInt64(a.channelLayout), a.sampleRate,
                getRkSampleFormatName(a.sampleFormat));
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag,
              "Init renderer(%d), params(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s|resetRendererWhenFlush:%s|"
              "audioNonBluetoothMaxLatencyUs:%lld|audioDeviceGuid:%s).",
              m_instanceId, a.channels, rkLogInt64(a.channelLayout), a.sampleRate,
              getRkSampleFormatName(a.sampleFormat),
              m_params.resetRendererWhenFlush ? "true" : "false",
              rkLogInt64(m_params.audioNonBluetoothMaxLatencyUs),
              m_params.audioDeviceGuid.c_str());
  const int32_t ret = m_renderer->configure(m_params);
  if (ret != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderAdapterTag, "configure failed:%d.", ret);
    return ret;
  }
  m_renderer->setInterruptCallback(m_interruptCallback);
  m_renderer->setRenderEventCallback(this);
  for (const auto& [key, value] : m_options) m_renderer->setRendererOption(key, value);
  return RK_OK;
}

// Walks the remaining types until one gets past the stage that failed. kInit stops after init,
// since the owner still sets volume, mute and play itself; kPlay also restores volume and mute and
// plays; kWrite goes on to write the failed frame. A failed creation, init, play or write moves to
// the next type, and its code replaces the one returned at the end. If a play fails with one type
// left and that type's init fails too, the init code is returned.
int32_t RkAudioRenderAdapter::TryRestore(Stage stage, int32_t code) {
  int32_t lastCode = code;
  bool replaced = false;
  for (;;) {
    if (m_remainingTypes.empty()) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag, "TryRestore, try render list empty return");
      // A replacement whose start failed is of no use: without it every call
      // answers "not initialised" instead of reaching a dead device.
      if (replaced) releaseRenderer();
      // When there was nothing to try from the outset, the current renderer stays and the caller
      // gets its own code back.
      return lastCode;
    }
    replaced = true;
    int32_t ret = TryCreateAudioRender();
    if (ret != RK_OK) {
      lastCode = ret;
      continue;
    }
    ret = TryReConfig();
    if (ret != RK_OK) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kAudioRenderAdapterTag, "TryReConfig failed:%d.", ret);
      return ret;
    }
    ret = m_renderer->init();
    if (stage == Stage::kInit || ret != RK_OK) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag,
                                                           "TryRestore, init ret:%d", ret);
    if (ret != RK_OK) {
      lastCode = ret;
      continue;
    }
    if (stage == Stage::kInit) return RK_OK;
    m_renderer->setAudioVolume(m_volume);
    m_renderer->setAudioMute(m_mute);
    // A paused player gets its replacement unstarted, and a later play() starts it. The kPlay
    // stage does enter this branch, because play() clears m_paused beforehand.
    if (!m_paused) {
      ret = m_renderer->play();
      if (stage == Stage::kPlay || ret != RK_OK) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag,
                                                             "TryRestore, play ret:%d", ret);
      if (ret != RK_OK) {
        lastCode = ret;
        continue;
      }
      if (stage == Stage::kPlay) return RK_OK;
    }
    ret = m_renderer->writeOneFrame(m_lastFrame);
    if (stage == Stage::kWrite) RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAudioRenderAdapterTag,
                                            "TryRestore, writeOneFrame ret:%d", ret);
    if (ret != RK_OK) {
      lastCode = ret;
      continue;
    }
    return RK_OK;
  }
}

int32_t RkAudioRenderAdapter::getRendererType() { return m_renderer ? m_renderer->getRendererType() : -1; }

int32_t RkAudioRenderAdapter::setInterruptCallback(IRkRendererInterruptCallback* callback) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  m_interruptCallback = callback;
  return m_renderer->setInterruptCallback(callback);
}

int32_t RkAudioRenderAdapter::setRenderEventCallback(IRkRenderEventCallback* callback) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  m_ownerEventCallback = callback;
  // The renderer is given the adapter, not the owner, so that session ids pass through the filter
  // in onAudioSessionIdChanged.
  return m_renderer->setRenderEventCallback(this);
}

int32_t RkAudioRenderAdapter::setRendererOption(int32_t key, RkRendererOptionValue value) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  m_options[key] = value;
  return m_renderer->setRendererOption(key, value);
}

int32_t RkAudioRenderAdapter::getRendererOption(int32_t key, int32_t argument) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  return m_renderer->getRendererOption(key, argument);
}

int32_t RkAudioRenderAdapter::configure(RkRendererParams params) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  // The copy has to be taken before params is moved into the renderer; TryReConfig works from it.
  m_params = params;
  return m_renderer->configure(std::move(params));
}

int32_t RkAudioRenderAdapter::init() {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int32_t ret = m_renderer->init();
  return ret == RK_OK ? RK_OK : TryRestore(Stage::kInit, ret);
}

int32_t RkAudioRenderAdapter::unInit() { return m_renderer ? m_renderer->unInit() : RK_ERROR_GENERAL_NOT_INITIALIZED; }

bool RkAudioRenderAdapter::isInited() { return m_renderer && m_renderer->isInited(); }

int32_t RkAudioRenderAdapter::flush() { return m_renderer ? m_renderer->flush() : RK_ERROR_GENERAL_NOT_INITIALIZED; }

// Failures in a row are handed back to the owner until the budget is spent, and the next one
// starts the search for a replacement. With a budget of 25, failures 1 to 25 return their code and
// the 26th calls TryRestore; with a budget of 0 the first failure does. A success in between
// resets the count.
int32_t RkAudioRenderAdapter::writeOneFrame(RkFrame* frame) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  // Kept before the write so that TryRestore can give the same frame to a replacement.
  m_lastFrame = frame;
  const int32_t ret = m_renderer->writeOneFrame(frame);
  if (ret == RK_OK) {
    m_writeFailureCount = 0;
    return RK_OK;
  }
  if (m_writeFailureCount < m_perTypeBudget) {
    ++m_writeFailureCount;
    return ret;
  }
  // After the virtual renderer the real devices are tried again from the start.
  if (m_currentType == RK_AUDIO_RENDERER_VIRTUAL) m_remainingTypes.assign(m_allTypes.begin(), m_allTypes.end());
  const int32_t restored = TryRestore(Stage::kWrite, ret);
  m_writeFailureCount = 0;
  return restored;
}

int32_t RkAudioRenderAdapter::play() {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  m_paused = false;
  const int32_t ret = m_renderer->play();
  return ret == RK_OK ? RK_OK : TryRestore(Stage::kPlay, ret);
}

int32_t RkAudioRenderAdapter::pause() {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  m_paused = true;
  return m_renderer->pause();
}

int32_t RkAudioRenderAdapter::setAudioVolume(float volume) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int32_t ret = m_renderer->setAudioVolume(volume);
  // Kept even when the renderer refuses it, because a replacement may accept it.
  m_volume = volume;
  return ret;
}

int32_t RkAudioRenderAdapter::setAudioMute(bool mute) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  const int32_t ret = m_renderer->setAudioMute(mute);
  m_mute = mute;
  return ret;
}

bool RkAudioRenderAdapter::isMute() { return m_renderer && m_renderer->isMute(); }

int64_t RkAudioRenderAdapter::getAudioRenderLatencyUs() {
  return m_renderer ? m_renderer->getAudioRenderLatencyUs() : 0;
}

bool RkAudioRenderAdapter::isAudioParamsSupported(const RkAudioParams* params) {
  return m_renderer && m_renderer->isAudioParamsSupported(params);
}

int32_t RkAudioRenderAdapter::getPreferredSupportedAudioParams(RkAudioParams* params) {
  if (!m_renderer) return RK_ERROR_GENERAL_NOT_INITIALIZED;
  return m_renderer->getPreferredSupportedAudioParams(params);
}

// Drops a repeated id, so the owner hears only of changes, even across a replacement. The last id
// starts at -1, so a first report of -1 is dropped too.
void RkAudioRenderAdapter::onAudioSessionIdChanged(int32_t sessionId) {
  if (sessionId == m_lastSessionId) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kAudioRenderAdapterTag,
                "onAudioSessionIdChanged\xEF\xBC\x8C" "audio session id is same value: %d\n",
                sessionId);
    return;
  }
  m_lastSessionId = sessionId;
  if (m_ownerEventCallback) m_ownerEventCallback->onAudioSessionIdChanged(sessionId);
}
