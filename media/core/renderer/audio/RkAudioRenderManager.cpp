/*
 * Carries a player's audio frames from the writer to the output device. writeFrame lets the sync
 * manager time a frame and decide its fate, processAfterSync acts on that decision, and
 * renderOneFrame converts the frame if needed and writes it through the adapter; outputFrame can
 * also hand it to the client. Frames are accepted only in the running and paused states. m_mutex
 * is given up while the sync manager works, but callbacks made from the write path run under it
 * and must not call methods that lock it. RK_ERROR_GENERAL_TRY_AGAIN asks the writer for the same
 * frame again.
 */
#include "media/core/renderer/audio/RkAudioRenderManager.h"

#include <cinttypes>
#include <cstdlib>

#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/audio/output/RkAudioRenderCommon.h"
#include "media/core/renderer/audio/process/RkAudioFormatConverter.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {


bool sameFormat(const RkAudioParams& a, const RkAudioParams& b) { return a == b; }

constexpr int64_t kStatRaiseIntervalUs = 3000000;
constexpr int64_t kLongRenderUs = 200000;

}  // namespace

const char* RkAudioRenderManager::getStateName(int32_t state) {
  switch (state) {
    case STATE_IDLE: return "STATE_IDLE";
    case STATE_INITIALIZED: return "STATE_INITIALIZED";
    case STATE_RUNNING: return "STATE_RUNNING";
    case STATE_PAUSED: return "STATE_PAUSED";
    default: return "STATE_UNKNOWN";
  }
}

// The factory function is called anew for each adapter, because an adapter takes ownership of its
// FactoryWrapper; an empty function stands for the adapter's default factory.
RkAudioRenderManager::RkAudioRenderManager(
    IRkAVSyncInterface* syncManager, int32_t playerId,
    std::function<std::unique_ptr<RkAudioRenderAdapter::FactoryWrapper>()> factory)
    : m_logTag("player" + std::to_string(playerId) + "#AudioRenderMgr"),
      m_syncManager(syncManager),
      m_factory(std::move(factory)) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Constructor.");
}

RkAudioRenderManager::~RkAudioRenderManager() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Destructor.");
  unInit();
}

// Keeps the configured order, drops types this system does not support, and appends the virtual
// renderer when it was not configured, so that playback can go on without a working device. For
// example, WASAPI followed by waveOut on a system before Vista gives waveOut, virtual. An empty
// configuration gives the whole built-in list; a first entry of -1 gives an empty one.
std::vector<int32_t> RkAudioRenderManager::buildAudioRendererTypeList(const std::vector<int32_t>& configured) {
  std::vector<int32_t> supported;
  if (rkIsVistaOrLater()) {
    supported = {RK_AUDIO_RENDERER_DSOUND, RK_AUDIO_RENDERER_WAVEOUT, RK_AUDIO_RENDERER_WASAPI,
                 RK_AUDIO_RENDERER_VIRTUAL};
  } else {
    supported = {RK_AUDIO_RENDERER_WAVEOUT, RK_AUDIO_RENDERER_VIRTUAL};
  }
  if (configured.empty()) return supported;
  if (configured.front() == -1) return {};
  std::vector<int32_t> out;
  bool hasVirtual = false;
  for (int32_t t : configured) {
    for (int32_t s : supported) {
      if (s == t) {
        out.push_back(t);
        hasVirtual = hasVirtual || t == RK_AUDIO_RENDERER_VIRTUAL;
        break;
      }
    }
  }
  if (!hasVirtual) out.push_back(RK_AUDIO_RENDERER_VIRTUAL);
  return out;
}

void RkAudioRenderManager::setEventCallback(IRkAudioRenderManagerEventCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set event callback:%p.", static_cast<void*>(callback));
  m_eventCallback = callback;
}

void RkAudioRenderManager::setFrameOutputCallback(IRkAudioFrameCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set frame output callback:%p.", static_cast<void*>(callback));
  m_frameOutputCallback = callback;
}

void RkAudioRenderManager::setPostProcessFrameCallback(IRkPostProcessFrameCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set audio frame post process callback:%p.",
              static_cast<void*>(callback));
  m_postProcessCallback = callback;
}

void RkAudioRenderManager::setAVDataEventCallback(IRkAVDataEventCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set avdata event callback:%p.", static_cast<void*>(callback));
  m_avDataEventCallback = callback;
}

void RkAudioRenderManager::setInterruptCallback(IRkRendererInterruptCallback* callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set interrupt callback:%p.", static_cast<void*>(callback));
  m_interruptCallback = callback;
  if (m_renderer) m_renderer->setInterruptCallback(callback);
}

// Splits the allowed number of failed writes among the types, so the adapter can move on before
// the manager gives up. With 100 and the four built-in types each gets 25; a limit of 3 gives 0,
// so the first failed write moves on. An empty list counts as one to keep the division valid.
RkAudioRenderManager::CreateParams RkAudioRenderManager::makeCreateParams(const RkAudioParams& params) const {
  CreateParams c;
  c.types = buildAudioRendererTypeList(m_config.audioRendererTypes);
  c.audioParams = params;
  const int32_t n = c.types.empty() ? 1 : static_cast<int32_t>(c.types.size());
  c.perTypeBudget = m_config.maxRenderFailCount / n;
  return c;
}

// Call only with m_renderer set and initialised. Volume and mute set earlier, even before init,
// were only stored and reach the renderer here.
void RkAudioRenderManager::applyRendererSettings() {
  if (m_syncManager) m_syncManager->setAudioMasterFreeRunEnabled(m_config.enableAudioSyncFreeRun);
  m_renderer->setAudioVolume(m_volume);
  m_renderer->setAudioMute(m_mute);
  m_renderer->play();
}

int32_t RkAudioRenderManager::init(const RkAudioRenderManagerConfig& config) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Init, state:%s.", getStateName(m_state));
  if (m_state != STATE_IDLE) return RK_ERROR_GENERAL_INVALID_STATE;
  m_config = config;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Init, enable latency compensation:%s, audioNonBluetoothMaxLatencyUs:%lld, audioDeviceGuid:%s.",
              m_config.enableLatencyCompensation ? "true" : "false",
              rkLogInt64(m_config.audioNonBluetoothMaxLatencyUs),
              m_config.audioDeviceGuid.c_str());
  const RkAudioParams& src = m_config.sourceAudioParams;
  // With no renderer wanted or an incomplete source format, init succeeds without a renderer. In
  // the second case renderOneFrame creates one from the first frame's format; with -1 it does not.
  if ((!m_config.audioRendererTypes.empty() && m_config.audioRendererTypes.front() == -1) || src.sampleFormat == -1 ||
      src.sampleRate <= 0 || src.channelLayout == 0 || src.channels <= 0) {
    m_state = STATE_INITIALIZED;
    return 0;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "All params are valid, create and init renderer.");
  frameParamsChangedCheck(src);
  const int32_t ret = createAndInitRenderer(makeCreateParams(src));
  if (ret != 0) return ret;
  applyRendererSettings();
  m_state = STATE_INITIALIZED;
  return 0;
}

// Replaces the renderer and opens it for the given format. A failure after creation releases the
// renderer again, so a non-null m_renderer afterwards is an initialised one, which renderOneFrame
// relies on. If a 48000 Hz source meets a renderer that prefers 44100 Hz, m_currentParams holds
// 48000, m_rendererParams holds 44100, and m_renderConverter targets 44100.
int32_t RkAudioRenderManager::createAndInitRenderer(const CreateParams& params) {
  if (!params.types.empty())
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Create and init renderer, type:%s",
                getRkRendererTypeName(params.types.front()));
  if (m_renderer) unInitAndReleaseRenderer();
  if (!params.types.empty()) {
    auto adapter = std::make_unique<RkAudioRenderAdapter>(m_factory ? m_factory() : nullptr);
    adapter->setRendererTypes(params.types);
    adapter->setPerTypeFailBudget(params.perTypeBudget);
    if (adapter->TryCreateAudioRender() == 0) m_renderer = std::move(adapter);
  }
  if (!m_renderer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Create renderer failed.");
    return RK_ERROR_PLAYER_CREATE_AUDIO_RENDERER_FAILED;
  }
  // These calls need the renderer made above: without one the adapter refuses and forgets them.
  m_renderer->setRenderEventCallback(this);
  m_renderer->setInterruptCallback(m_interruptCallback);
  RkRendererParams rp;
  rp.audioRenderThreadPriority = m_config.audioRenderThreadPriority;
  rp.audioParams = params.audioParams;
  rp.resetRendererWhenFlush = m_config.resetRendererWhenFlush;
  rp.audioNonBluetoothMaxLatencyUs = m_config.audioNonBluetoothMaxLatencyUs;
  rp.audioRenderObject = m_config.audioRenderObject;
  rp.enableAudioSyncFreeRun = m_config.enableAudioSyncFreeRun;
  rp.audioDeviceGuid = m_config.audioDeviceGuid;
  frameParamsChangedCheck(params.audioParams);
  int32_t ret = 0;
  if (!m_renderer->isAudioParamsSupported(&params.audioParams)) {
    // Only rp takes the preferred format; params keeps the frames' format for the comparison that
    // decides on a converter.
    ret = m_renderer->getPreferredSupportedAudioParams(&rp.audioParams);
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "getPreferredSupportedAudioParams failed:%d.", ret);
      unInitAndReleaseRenderer();
      return ret;
    }
    const RkAudioParams& a = params.audioParams;
    const RkAudioParams& b = rp.audioParams;
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, m_logTag.c_str(),
                "Renderer(%s) can not support format(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s), use "
                "preferred format(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s).",
                params.types.empty() ? "NONE" : getRkRendererTypeName(params.types.front()), a.channels,
                rkLogInt64(a.channelLayout), a.sampleRate, getRkSampleFormatName(a.sampleFormat),
                b.channels,
                rkLogInt64(b.channelLayout), b.sampleRate, getRkSampleFormatName(b.sampleFormat));
  }
  const RkAudioParams& r = rp.audioParams;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Init renderer, params(channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s|resetRendererWhenFlush:%s|"
              "audioNonBluetoothMaxLatencyUs:%lld|audioDeviceGuid:%s).",
              r.channels, rkLogInt64(r.channelLayout), r.sampleRate,
              getRkSampleFormatName(r.sampleFormat),
              rp.resetRendererWhenFlush ? "true" : "false",
              rkLogInt64(rp.audioNonBluetoothMaxLatencyUs),
              rp.audioDeviceGuid.c_str());
  const RkAudioParams rendererAudio = rp.audioParams;
  ret = m_renderer->configure(rp);
  if (ret != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "configure failed:%d.", ret);
    unInitAndReleaseRenderer();
    return ret;
  }
  ret = m_renderer->init();
  if (ret != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Open renderer failed:%d.", ret);
    unInitAndReleaseRenderer();
    return ret;
  }
  if (!sameFormat(rendererAudio, params.audioParams)) setUpConverter(m_renderConverter, rendererAudio);
  m_rendererParams = rendererAudio;
  return 0;
}

void RkAudioRenderManager::unInitAndReleaseRenderer() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "UnInit and releasep renderer.");
  if (m_renderer) m_renderer->unInit();
  m_renderer.reset();
  m_renderConverter.reset();
}

// Replaces any converter with a new one, so nothing is carried over from earlier input. Only the
// target is passed on; the source format has to come with the frames. The slot positions must
// agree with what RkAudioFormatConverter reads.
void RkAudioRenderManager::setUpConverter(std::unique_ptr<RkAudioFormatConverter>& converter,
                                          const RkAudioParams& target) {
  converter = std::make_unique<RkAudioFormatConverter>(m_logTag);
  RkAudioPostProcessParams p;
  p.postProcType = RK_AUDIO_POSTPROC_FORMAT_CONVERTER;
  p.paramType = RK_AUDIO_POSTPROC_PARAM_CONVERT_TARGET;
  p.intValues[0] = target.sampleRate;
  p.intValues[1] = target.channels;
  p.setInt64(2, target.sampleFormat);
  p.setInt64(4, target.channelLayout);
  converter->setParams(p);
}

// Reports a format once per change, with m_mutex held by the caller. Only sample format, rate,
// layout and channel count are compared, so a change in the raw fields alone goes unreported.
void RkAudioRenderManager::frameParamsChangedCheck(const RkAudioParams& params) {
  if (sameFormat(m_currentParams, params)) return;
  const RkAudioParams& a = m_currentParams;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
              "Frame params changed! (channels:%d|channelLayout:%lld|sampleRate:%d|fmt:%s)=>(channels:%d|"
              "channelLayout:%lld|sampleRate:%d|fmt:%s).",
              a.channels, rkLogInt64(a.channelLayout), a.sampleRate,
              getRkSampleFormatName(a.sampleFormat), params.channels,
              rkLogInt64(params.channelLayout), params.sampleRate,
              getRkSampleFormatName(params.sampleFormat));
  // The reference above points to m_currentParams, so the log line has to come before this
  // assignment to show the old format.
  m_currentParams = params;
  if (m_eventCallback) m_eventCallback->onFrameParamsChanged(params);
}

// Returns the manager to idle and undoes what the owner set: volume is 1.0 and unmuted again, and
// the frame output, post-process, AV-data and interrupt callbacks must be set anew. It can run
// while writeFrame waits in the sync manager; that write then finds the idle state and ends with
// RK_ERROR_GENERAL_INVALID_STATE.
int32_t RkAudioRenderManager::unInit() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "UnInit, state:%s.", getStateName(m_state));
  if (m_state == STATE_IDLE) return RK_ERROR_GENERAL_INVALID_STATE;
  if (m_renderer) unInitAndReleaseRenderer();
  if (m_syncManager) m_syncManager->setAudioMasterFreeRunEnabled(false);
  m_renderConverter.reset();
  m_outputConverter.reset();
  m_state = STATE_IDLE;
  m_syncManager = nullptr;
  m_firstFrameRendered = false;
  m_frameOutputCallback = nullptr;
  m_postProcessCallback = nullptr;
  m_avDataEventCallback = nullptr;
  m_interruptCallback = nullptr;
  m_volume = 1.0f;
  m_mute = false;
  m_totalCount = m_renderCount = m_skipCount = m_abortCount = 0;
  m_lastStatPrintUs = 0;
  m_statPrinted = false;
  return 0;
}

void RkAudioRenderManager::flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Flush, state:%s.", getStateName(m_state));
  if (m_renderer) m_renderer->flush();
  // The flag waits for the next post-process call, after which it is cleared; several flushes in
  // between show up as one.
  m_postProcessFlags |= kRkPostProcessFlagFlushed;
}

int32_t RkAudioRenderManager::play() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Play, state:%s.", getStateName(m_state));
  if (m_state != STATE_INITIALIZED && m_state != STATE_PAUSED) return RK_ERROR_GENERAL_INVALID_STATE;
  if (m_renderer) m_renderer->play();
  m_state = STATE_RUNNING;
  return 0;
}

int32_t RkAudioRenderManager::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Pause, state:%s.", getStateName(m_state));
  if (m_state != STATE_RUNNING) return RK_ERROR_GENERAL_INVALID_STATE;
  if (m_renderer) m_renderer->pause();
  m_state = STATE_PAUSED;
  return 0;
}

int32_t RkAudioRenderManager::setAudioVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set audio volume:%f, state:%s.", static_cast<double>(volume),
              getStateName(m_state));
  if (volume < 0.0f) return RK_ERROR_GENERAL_INVALID_ARG;
  m_volume = volume;
  if (m_renderer) m_renderer->setAudioVolume(volume);
  return 0;
}

void RkAudioRenderManager::setAudioMute(bool mute) {
  std::lock_guard<std::mutex> lock(m_mutex);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Set audio mute:%s, state:%s.", mute ? "true" : "false",
              getStateName(m_state));
  m_mute = mute;
  if (m_renderer) m_renderer->setAudioMute(mute);
}

// Takes no lock, so it need not wait for a write in progress. When the sync manager answers that
// write with SYNC_ACTION_ABORTED, processAfterSync returns RK_ERROR_GENERAL_TRY_AGAIN and the
// frame can be written again.
void RkAudioRenderManager::unblockCurrentWrite() {
  IRkAVSyncInterface* sync = m_syncManager;
  if (sync) sync->abortCurrentAudioSync();
}

// Takes no lock: a renderer that reports its id from inside a call made under m_mutex would
// otherwise deadlock.
void RkAudioRenderManager::onAudioSessionIdChanged(int32_t sessionId) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onAudioSessionIdChanged: %d", sessionId);
  if (m_eventCallback) m_eventCallback->onAudioSessionIdChanged(sessionId);
}

RkAudioParams RkAudioRenderManager::rendererParams() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rendererParams;
}

RkAudioParams RkAudioRenderManager::audioParamsFromFrame(const RkFrame* frame) {
  RkAudioParams p;
  p.sampleFormat = frame->format;
  p.sampleRate = frame->sampleRate;
  p.channelLayout = static_cast<int64_t>(frame->channelLayout);
  p.channels = frame->channels;
  // An undecoded frame carries its description in its data, read here as 32-bit words. Words 2 to
  // 4, that is bytes 8 to 19, are taken, so data[0] must hold at least 20 bytes.
  if (frame->format == RK_SAMPLE_FMT_AUDIO_RAW && frame->data[0]) {
    const int32_t* raw = reinterpret_cast<const int32_t*>(frame->data[0]);
    p.raw1 = raw[2];
    p.raw2 = raw[3];
    p.raw3 = raw[4];
  }
  return p;
}

// Writes one wrapped frame and blocks for as long as the sync manager makes it wait. A wrapper
// without a frame is valid and only delivers its events. On RK_ERROR_GENERAL_TRY_AGAIN the events
// are held back, because the same wrapper is to come again; otherwise they go out now, even for a
// dropped frame.
int32_t RkAudioRenderManager::writeFrame(RkFrameWrapper* wrapper) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_state == STATE_IDLE || m_state == STATE_INITIALIZED) {
    lock.unlock();
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Write frame failed, invalid state:%s.", getStateName(m_state));
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!wrapper) return RK_ERROR_GENERAL_INVALID_ARG;
  int32_t result = 0;
  // A retried wrapper has already reset the sync at its first attempt, so the previous result is
  // checked before doing it again.
  if (m_lastWriteResult != RK_ERROR_GENERAL_TRY_AGAIN &&
      (wrapper->startingEvent.typeFlags & RkAVDataStartingEvent::LOOPBACK_START)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Audio loopback start reach.");
    if (m_syncManager) m_syncManager->resetAudioSync();
  }
  if (wrapper->frame) {
    RkAVSyncResult syncResult;
    syncResult.action = SYNC_ACTION_RENDER;
    syncResult.bFirstFrameAfterFlush = false;
    syncResult.clockUs = 0;
    syncResult.audioLatencyUs = 0;
    const int64_t latency =
        (m_config.enableLatencyCompensation && m_renderer) ? m_renderer->getAudioRenderLatencyUs() : 0;
    // The pointer is copied under the lock, because unInit can clear the member while the lock is
    // released; the object itself must outlive the call.
    IRkAVSyncInterface* sync = m_syncManager;
    // While syncAudio waits, pause, flush and unInit can still get the lock.
    lock.unlock();
    if (sync) {
      const bool defSwitch = (wrapper->startingEvent.typeFlags & RkAVDataStartingEvent::DEF_SWITCH_POINT) != 0;
      sync->syncAudio(wrapper->frame->pts, wrapper->unscaledPtsUs, wrapper->playingRate, wrapper->playingRateId, 0.0f,
                      defSwitch, latency, &syncResult);
    }
    lock.lock();
    result = processAfterSync(wrapper, latency, syncResult);
  }
  m_lastWriteResult = result;
  if (result != RK_ERROR_GENERAL_TRY_AGAIN) dealWithAVDataEvents(wrapper);
  return result;
}

// Runs with m_mutex held again after the sync wait, during which unInit may have changed the
// state, hence the second state check. Rendering gives renderOneFrame's result, a drop gives
// RK_ERROR_GENERAL_SKIP_FRAME and an abort RK_ERROR_GENERAL_TRY_AGAIN; the position is reported in
// each case.
int32_t RkAudioRenderManager::processAfterSync(RkFrameWrapper* wrapper, int64_t latencyUs,
                                               const RkAVSyncResult& syncResult) {
  if (m_state != STATE_RUNNING && m_state != STATE_PAUSED) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Process after sync failed, invalid state:%s.",
                getStateName(m_state));
    return RK_ERROR_GENERAL_INVALID_STATE;
  }
  if (!wrapper->frame) return RK_ERROR_GENERAL_INVALID_ARG;
  ++m_totalCount;
  // What is heard lags the frame by the queued audio: with a timestamp of 5,000,000 and a latency
  // of 200,000 the position is 4,800,000. Without compensation the latency is 0.
  const int64_t position = wrapper->unscaledPtsUs - latencyUs;
  if (syncResult.bFirstFrameAfterFlush) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "First audio frame after sync manager flush.");
    if (m_eventCallback) {
      m_eventCallback->onFirstFrameAfterSyncFlush();
      m_eventCallback->onRenderPositionUpdate(position);
    }
  }
  int32_t action = syncResult.action;
  // A frame that carries an event is rendered even when the sync manager wants it dropped.
  if ((action == SYNC_ACTION_DROP || action == SYNC_ACTION_SKIP_GOP) &&
      (wrapper->startingEvent.typeFlags != 0 || wrapper->endingEvent.typeFlags != 0)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Can not skip this frame.");
    action = SYNC_ACTION_RENDER;
  }
  int32_t result = 0;
  if (action == SYNC_ACTION_RENDER) {
    if (m_postProcessCallback) {
      RkFrame* replaced = m_postProcessCallback->onPostProcessFrame(wrapper->frame, m_postProcessFlags);
      if (replaced) {
        // The wrapper's own reference is given up before the pointer is overwritten, or the frame
        // would leak. A callback that returns the same frame must have added a reference, since
        // one is released here.
        rkFrameRelease(wrapper->frame);
        wrapper->frame = replaced;  // the callback's reference becomes the wrapper's
      }
      m_postProcessFlags = 0;
    }
    const uint64_t start = rkGetTickCountUs();
    result = renderOneFrame(wrapper->frame);
    wrapper->renderCostUs = static_cast<int64_t>(rkGetTickCountUs() - start);
    if (result != RK_ERROR_GENERAL_TRY_AGAIN) {
      const int64_t pts = wrapper->frame->pts;
      // The output callback sees the unscaled timestamp. The frame's own one is put back
      // afterwards, because printDataStatInfo compares it with the sync clock. A frame to be
      // retried is not output yet, or the client would get it twice.
      wrapper->frame->pts = wrapper->unscaledPtsUs;
      outputFrame(wrapper->frame);
      wrapper->frame->pts = pts;
    }
  } else if (action == SYNC_ACTION_DROP || action == SYNC_ACTION_SKIP_GOP) {
    ++m_skipCount;
    result = RK_ERROR_GENERAL_SKIP_FRAME;
  } else if (action == SYNC_ACTION_ABORTED) {
    ++m_abortCount;
    result = RK_ERROR_GENERAL_TRY_AGAIN;
  }
  if (m_eventCallback) m_eventCallback->onRenderPositionUpdate(position);
  printDataStatInfo(wrapper, syncResult);
  return result;
}

// Brings the frame to the renderer and decides whether a failure matters. A missing renderer is
// created from the frame's format, and while that fails it is tried again with each frame.
// Failures are swallowed as 0 until maxRenderFailCount come in a row: with 100, the first 99
// return 0, and the 100th calls onRenderError, returns its code and restarts the count. A success
// or an interrupt clears the count.
int32_t RkAudioRenderManager::renderOneFrame(RkFrame* frame) {
  if (!frame) return RK_ERROR_GENERAL_INVALID_ARG;
  int32_t result = 0;
  bool rendered = false;
  if (!m_renderer) {
    if (!m_config.audioRendererTypes.empty() && m_config.audioRendererTypes.front() == -1) {
      // With no renderer wanted, the frame counts as rendered, but onFirstFrameRendered is not
      // called.
      rendered = true;
    } else {
      result = createAndInitRenderer(makeCreateParams(audioParamsFromFrame(frame)));
      if (m_renderer) applyRendererSettings();
    }
  }
  if (m_renderer && !rendered) {
    const RkAudioParams p = audioParamsFromFrame(frame);
    if (!sameFormat(p, m_currentParams)) {
      frameParamsChangedCheck(p);
      // The renderer stays open in its own format when the stream changes, and a new converter
      // bridges the gap. If a renderer at 48000 Hz meets frames at 44100 Hz, the converter targets
      // 48000; when 48000 Hz frames return, they are written directly again.
      if (!sameFormat(p, m_rendererParams)) setUpConverter(m_renderConverter, m_rendererParams);
    }
    if (sameFormat(p, m_rendererParams)) {
      result = m_renderer->writeOneFrame(frame);
    } else if (m_renderConverter) {
      RkFrameWrapper converted;
      // The converter works on a separate wrapper with its own reference, because outputFrame
      // still needs the caller's frame in its original format.
      converted.frame = rkFrameRef(frame);
      result = m_renderConverter->process(&converted);
      if (result == 0) result = m_renderer->writeOneFrame(converted.frame);
    } else {
      result = RK_ERROR_GENERAL_FAILED;
    }
    if (result == 0 && !m_firstFrameRendered) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "First audio frame rendered.");
      m_firstFrameRendered = true;
      if (m_eventCallback) m_eventCallback->onFirstFrameRendered();
    }
  }
  ++m_renderCount;
  if (result == 0 || result == RK_ERROR_GENERAL_SKIP_FRAME) {
    m_renderFailCount = 0;
    return 0;
  }
  if (result == RK_ERROR_GENERAL_USER_INTERRUPT) {
    m_renderFailCount = 0;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  ++m_renderFailCount;
  RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "Render one frame failed:%d, count:%d.", result, m_renderFailCount);
  if (m_renderFailCount >= m_config.maxRenderFailCount) {
    m_renderFailCount = 0;
    if (m_eventCallback) m_eventCallback->onRenderError(result);
    return result;
  }
  return 0;
}

// Hands the frame to the client, converted if another format was asked for. It goes out unchanged
// when the wanted sample format is -1 or equal and the other three fields are all zero or all
// equal to the frame's. When conversion fails the client misses this frame, and the write result
// is unaffected.
void RkAudioRenderManager::outputFrame(RkFrame* frame) {
  if (!m_frameOutputCallback || !frame) return;
  const RkAudioParams& o = m_config.outputAudioParams;
  const bool formatOk = o.sampleFormat == -1 || o.sampleFormat == frame->format;
  const bool allZero = o.channels == 0 && o.channelLayout == 0 && o.sampleRate == 0;
  const bool same = o.channels == frame->channels && o.channelLayout == static_cast<int64_t>(frame->channelLayout) &&
                    o.sampleRate == frame->sampleRate;
  if ((allZero || same) && formatOk) {
    m_frameOutputCallback->onRkFrame(frame, 0);
    return;
  }
  // One converter serves until unInit, because its target comes from m_config, which changes only
  // in init.
  if (!m_outputConverter) setUpConverter(m_outputConverter, o);
  RkFrameWrapper converted;
  converted.frame = rkFrameRef(frame);
  if (m_outputConverter->process(&converted) == 0) m_frameOutputCallback->onRkFrame(converted.frame, 0);
}

void RkAudioRenderManager::dealWithAVDataEvents(RkFrameWrapper* wrapper) {
  if (wrapper->endingEvent.typeFlags & RkAVDataEndingEvent::EOS) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Reach EOS.");
    if (m_syncManager) {
      RkAVSyncResult r;
      r.bFirstFrameAfterFlush = false;
      m_syncManager->setAudioEos(&r);
      // The flag can come from the end of the stream as well as from a frame, so the owner is also
      // told when no frame follows a flush.
      if (r.bFirstFrameAfterFlush) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "First audio frame after sync manager flush.");
        if (m_eventCallback) m_eventCallback->onFirstFrameAfterSyncFlush();
      }
    }
  }
  constexpr uint32_t kMetadataOnly = RkAVDataStartingEvent::VIDEO_SEI_INFO |
                                     RkAVDataStartingEvent::HDR10_STATIC_METADATA |
                                     RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA;
  if (wrapper->endingEvent.typeFlags != 0) {
    if (rkCoreLogEnabled(RK_LOG_LEVEL_INFO))
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Got endingEvent, %s.", wrapper->endingEvent.toString().c_str());
    if (m_avDataEventCallback) m_avDataEventCallback->onGotAVDataEndingEvent(&wrapper->endingEvent);
  }
  const uint32_t starting = wrapper->startingEvent.typeFlags;
  if (starting != 0) {
    const RkLogLevel level = (starting & ~kMetadataOnly) == 0 ? RK_LOG_LEVEL_DEBUG : RK_LOG_LEVEL_INFO;
    if (rkCoreLogEnabled(level))
      RK_CORE_LOG(level, m_logTag.c_str(), "Got startingEvent, %s.", wrapper->startingEvent.toString().c_str());
    if (m_avDataEventCallback) m_avDataEventCallback->onGotAVDataStartingEvent(&wrapper->startingEvent);
  }
}

// Logs one line per frame, verbose unless something raises the level. It rises to info for the
// first line and then at most every 3 seconds as routine, and at once for the first frame after a
// flush, a drop or an abort; a skipped GOP or a write of more than 200 ms makes it a warning. The
// order of the checks matters, since a later one overwrites the level.
void RkAudioRenderManager::printDataStatInfo(RkFrameWrapper* wrapper, const RkAVSyncResult& result) {
  RkLogLevel level = RK_LOG_LEVEL_VERBOSE;
  const int64_t now = static_cast<int64_t>(rkGetTickCountUs());
  if (!m_statPrinted || now - m_lastStatPrintUs >= kStatRaiseIntervalUs) {
    level = RK_LOG_LEVEL_INFO;
    m_lastStatPrintUs = now;
    m_statPrinted = true;
  }
  if (result.bFirstFrameAfterFlush) level = RK_LOG_LEVEL_INFO;
  std::string action = "Nothing";
  if (result.action == SYNC_ACTION_DROP) {
    action = "SkipPIC";
    level = RK_LOG_LEVEL_INFO;
  } else if (result.action == SYNC_ACTION_SKIP_GOP) {
    action = "SkipGOP";
    level = RK_LOG_LEVEL_WARNING;
  } else if (result.action == SYNC_ACTION_ABORTED) {
    action = "AbortPIC";
    level = RK_LOG_LEVEL_INFO;
  }
  if (wrapper->renderCostUs > kLongRenderUs) {
    action += "|LongRenderCost";
    level = RK_LOG_LEVEL_WARNING;
  }
  if (!rkCoreLogEnabled(level)) return;
  // Unset times (no sync clock with sync off) are the smallest 64-bit value:
  // the sums wrap instead of overflowing.
  const int64_t syncPts = wrapper->frame ? wrapper->frame->pts : 0;
  // A timestamp of 1,000,000, a shift of 20,000 and a clock of 990,000 give 30,000; a negative
  // value means the shifted timestamp is behind the clock.
  const int64_t delta =
      static_cast<int64_t>(uint64_t(syncPts) + uint64_t(result.audioLatencyUs) - uint64_t(result.clockUs));
  const int64_t pos = wrapper->unscaledPtsUs;
  // The sign is printed apart from the number, so -1,234,567 microseconds comes out as -1.234.
  // Negating in unsigned arithmetic also holds for the smallest 64-bit value.
  const uint64_t absPos = pos < 0 ? 0 - uint64_t(pos) : uint64_t(pos);
  RK_CORE_LOG(
      level, m_logTag.c_str(),
      "[AudioDataStatInfo][%s][TotalCnt:%lld][RenderCnt:%lld][SkipCnt:%lld][AbortCnt:%lld][syncPts=%lld, "
      "sysClock=%lld, ptsShift=%lld, Delta=%lld][ReadTime=%lld, DecodeTime=%lld, RenderTime=%lld][Pos:%s%d.%03d(s)]\n",
      action.c_str(), rkLogInt64(m_totalCount), rkLogInt64(m_renderCount), rkLogInt64(m_skipCount),
      rkLogInt64(m_abortCount), rkLogInt64(syncPts), rkLogInt64(result.clockUs), rkLogInt64(result.audioLatencyUs),
      rkLogInt64(delta), rkLogInt64(wrapper->readCostUs), rkLogInt64(wrapper->decodeCostUs),
      rkLogInt64(wrapper->renderCostUs), pos < 0 ? "-" : "", static_cast<int>(absPos / 1000000),
      static_cast<int>((absPos / 1000) % 1000));
}
