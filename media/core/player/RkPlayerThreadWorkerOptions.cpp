// The worker's settings: the client's volume, mute, rate, normalisation,
// surfaces, gravity, options and loopback, each stored and pushed into the
// stages that exist (prepare pushes the stored ones into new stages), and
// the small requests of the same group (clock, track info, subtitle drain).
#include <utility>

#include "media/core/demuxer/IRkDemuxerThreadAPI.h"
#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkPlayerMessageParams.h"
#include "media/core/player/RkPlayerMessages.h"
#include "media/core/player/RkPlayerOptionNames.h"
#include "media/core/player/RkPlayerThreadWorker.h"
#include "media/core/player/RkPlayerWorkerState.h"
#include "media/core/player/RkPlayerWorkerVideoDevice.h"
#include "media/core/renderer/audio/IRkAudioRenderManager.h"
#include "media/core/renderer/audio/process/RkAudioPostProcTypes.h"
#include "media/core/renderer/avsync/RkAVSyncManager.h"
#include "media/core/renderer/video/IRkVideoRenderManager.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPlayerTimerThread.h"
#include "media/core/utils/RkTimeUtils.h"

namespace {

using OptionBlock = RkMessageQueue::MessageBlock;

// The object option that carries subtitle render parameters.
constexpr int32_t kOptionSubtitleRenderParams = 1001;
// Five seconds in microseconds, the unit startTimerWithThread gets when the adaptive switch option
// is turned on.
constexpr int64_t kAdaptiveSwitchPeriodUs = 5000000;

// Used for log text alone. An unlisted type gives "Unknown" instead of failing, so a new type
// value can be logged before it gets a name here.
const char* workerSurfaceTypeName(int32_t type) {
  switch (type) {
    case 0: return "Unspecified";
    case 1: return "TextureView";
    case 2: return "SurfaceView";
    default: return "Unknown";
  }
}

}  // namespace

// Runs one message and returns 0 or an error code. A stage that does not exist yet is skipped by
// its null check, and the stored member keeps the value for it. A message type without a case here
// goes on to handleTrackMessage, whose result becomes the result of this call.
int32_t RkPlayerThreadWorker::handleSettingMessage(OptionBlock& block) {
  switch (block.msgType) {
    case RK_PLAYER_MSG_API_SET_PLAYBACK_RATE:
      m_playRate = block.fParam;
      applyPlayRate(m_playRate);
      return 0;
    case RK_PLAYER_MSG_API_SET_AUDIO_VOLUME:
      m_audioVolume = block.fParam;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyAudioVolume:%f", static_cast<double>(m_audioVolume));
      if (m_audioRenderManager) m_audioRenderManager->setAudioVolume(m_audioVolume);
      return 0;
    case RK_PLAYER_MSG_API_SET_AUDIO_MUTE:
      m_audioMute = block.bParam;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyAudioMute bMute:%s", m_audioMute ? "true" : "false");
      if (m_audioRenderManager) m_audioRenderManager->setAudioMute(m_audioMute);
      return 0;
    case RK_PLAYER_MSG_API_SET_AUDIO_NORMALIZE_VOLUME_PARAMS: {
      // The cast gives null both for a missing object and for one of another type, so either is
      // refused before the stored parameters change.
      auto* object = dynamic_cast<RkPlayerMessageParamsFFmpegFilter*>(block.pParamsObject);
      if (!object) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onSetAudioNormalizeVolume, invalid parameter");
        return RK_ERROR_GENERAL_INVALID_ARG;
      }
      m_normalizeVolumeParams = object->params;
      applyAudioNormalizeVolumeParams();
      return 0;
    }
    case RK_PLAYER_MSG_API_SET_VIDEO_SURFACE: return onSetVideoSurface(block.pParam);
    case RK_PLAYER_MSG_API_SET_VIDEO_SURFACE_WITH_TYPE: return onSetVideoSurfaceWithType(block.pParam, block.nParam2);
    case RK_PLAYER_MSG_API_SET_VIDEO_GRAVITY:
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetVideoGravity:%s", getRkScaleModeName(block.nParam2));
      m_videoGravity = block.nParam2;
      applyVideoGravity();
      return 0;
    case RK_PLAYER_MSG_API_SET_OPTION: return onSetOption(block);
    case RK_PLAYER_MSG_API_SET_LOOPBACK:
      m_loopback = block.bParam;
      m_loopbackStartUs = block.lParam1;
      m_loopbackEndUs = block.lParam2;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(),
                  "onSetLoopback, bLoopback:%d, loopbackStartTimeUs:%lld, loopbackEndTimeUs:%lld\n", m_loopback ? 1 : 0,
                  rkLogInt64(m_loopbackStartUs), rkLogInt64(m_loopbackEndUs));
      // Tracks without a demuxer are passed over. The range goes out in microseconds, together
      // with the on/off flag.
      for (RkPlayerTrackContext& context : m_avThreadCtxList) {
        if (context.demuxer) context.demuxer->setLoopbackAsync(m_loopback, m_loopbackStartUs, m_loopbackEndUs);
      }
      return 0;
    case RK_PLAYER_MSG_API_GET_AVSYNC_CLOCK:
      // The answer goes straight into the sender's int64_t, in milliseconds, unlike the
      // microsecond values of the loopback case. That variable must stay alive until the message
      // has been handled. With a null pointer nothing is written and the call still returns 0.
      if (block.pParam) *static_cast<int64_t*>(block.pParam) = m_avSyncManager->getClockMs();
      return 0;
    case RK_PLAYER_MSG_API_REMOVE_TRACK_INFO:
      if (m_stageCallbacks.runtimeParams) m_stageCallbacks.runtimeParams->removeTrackInfo(block.nParam2);
      return 0;
    case RK_PLAYER_MSG_API_DRAIN_SUBTITLE: return onDrainSubtitle(block.nParam2);
    default: return handleTrackMessage(block);
  }
}

// Drains one subtitle track, then marks it as not selected. The id is looked up first, so an
// unknown id returns the error before the subtitle adapter or the selection is touched.
int32_t RkPlayerThreadWorker::onDrainSubtitle(int32_t uniqueId) {
  IRkPlayerRuntimeParamsCallback* runtime = m_stageCallbacks.runtimeParams;
  RkMediaTrackRecord track;
  // The null test has to come first, as the lookup goes through the same pointer. The record is
  // filled just to prove that the id exists; its contents are not read afterwards.
  if (!runtime || runtime->getTrackInfoById(uniqueId, &track) != 0) return RK_ERROR_GENERAL_INVALID_ARG;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDrainSubtitle uniqueId %d", uniqueId);
  m_subtitleAdapter.DrainSubtitle(uniqueId);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onDrainSubtitle completed uniqueId %d", uniqueId);
  runtime->setTrackSelected(uniqueId, false);
  return 0;
}

// Takes the three frame callback messages. The last branch catches every type other than the audio
// and video ones, so a new message type routed here needs its own branch or it will replace the
// post-process callback.
void RkPlayerThreadWorker::onSetFrameCallback(OptionBlock& block) {
  if (block.msgType == RK_PLAYER_MSG_API_SET_AUDIO_FRAME_CALLBACK) {
    // The cast from void* checks nothing: the sender must have passed a pointer of exactly this
    // interface type. The pointer is stored even when the init config has the callback disabled;
    // the config flag decides just whether it reaches the render manager.
    m_audioFrameCallback = static_cast<IRkAudioFrameCallback*>(block.pParam);
    if (m_audioRenderManager && m_initConfig.getBool(rk_init_config::bEnableAudioFrameCallback))
      m_audioRenderManager->setFrameOutputCallback(m_audioFrameCallback);
  } else if (block.msgType == RK_PLAYER_MSG_API_SET_VIDEO_FRAME_CALLBACK) {
    m_videoFrameCallback = static_cast<IRkVideoFrameCallback*>(block.pParam);
    if (m_videoRenderManager && m_initConfig.getBool(rk_init_config::bEnableVideoFrameCallback))
      m_videoRenderManager->setFrameOutputCallback(m_videoFrameCallback);
  } else {
    m_postProcessFrameCallback = static_cast<IRkPostProcessFrameCallback*>(block.pParam);
    applyPostProcessFrameCallbacks();
  }
}

// One callback serves both render managers, each behind its own enable flag. A cleared flag pushes
// null, which takes the callback away from that manager. It runs after a change of the callback or
// of either flag, so they may arrive in any order.
void RkPlayerThreadWorker::applyPostProcessFrameCallbacks() {
  if (m_audioRenderManager)
    m_audioRenderManager->setPostProcessFrameCallback(m_audioProcessCallbackEnabled ? m_postProcessFrameCallback
                                                                                    : nullptr);
  if (m_videoRenderManager)
    m_videoRenderManager->setPostProcessFrameCallback(m_videoProcessCallbackEnabled ? m_postProcessFrameCallback
                                                                                    : nullptr);
}

// ---- surfaces -----------------------------------------------------------------

int32_t RkPlayerThreadWorker::onSetVideoSurface(void* surface) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetVideoSurface surface:%p", surface);
  // Window handles are the platform's 32-bit window ids.
  const auto window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surface));
  // A null surface skips the factory and ends in the same error as a handle for which no device
  // could be made. Both leave before any member changes, so the previous surface stays in use.
  std::unique_ptr<IRkVideoDevice> device = surface ? makeRkPlayerVideoDevice(window) : nullptr;
  if (!device) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, m_logTag.c_str(), "onSetVideoSurface, %p is not a window", surface);
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  // This is a plain pointer; ownership sits in the local until it moves to m_videoDevice below.
  // The move does not change the object's address, so the pointer handed to the stages stays
  // valid.
  m_videoSurface = device.get();
  m_videoSurfaceType = 0;
  applyDecoderVideoSurface();
  applyRenderVideoSurface();
  // The decoders and the render manager hold the new device now: the old one
  // can go.
  m_videoDevice = std::move(device);
  m_firstFrameAfterRenderTarget = false;
  afterSurfaceApplied();
  return 0;
}

// Unlike onSetVideoSurface, this passes the pointer on as it is, without wrapping it in a device,
// and accepts null, which pushes an empty target to the stages.
int32_t RkPlayerThreadWorker::onSetVideoSurfaceWithType(void* surface, int32_t type) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetVideoSurfaceWithType surface:%p, type:%s", surface,
              workerSurfaceTypeName(type));
  m_videoSurface = surface;
  m_videoSurfaceType = type;
  // Both pushes must come before the reset below, since until then the stages may still hold the
  // worker's own device. That device is kept if the caller passes its very pointer back.
  applyDecoderVideoSurface();
  applyRenderVideoSurface();
  // A device the worker made for an earlier window is no longer in use.
  if (m_videoDevice && m_videoDevice.get() != surface) m_videoDevice.reset();
  // Without a surface there is nothing to start or resume, so the steps that wait for one are left
  // for a later call.
  if (surface) afterSurfaceApplied();
  return 0;
}

// Continues the work that waits for a surface. Call it after the surface has been pushed to
// decoders and renderer, as it may start the decoder threads at once.
void RkPlayerThreadWorker::afterSurfaceApplied() {
  // The started flag keeps a second surface, set while still prepared, from starting the threads
  // again.
  if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARED && !m_decoderThreadsStarted) startAVDecoderThreads();
  if (m_surfaceSwitchState == kSurfaceSwitchWaitSurface) {
    // The state is logged after the call, so the line shows what startSurfaceSwitchSeek left
    // behind.
    startSurfaceSwitchSeek();
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "onSetVideoSurface, set m_surfaceSwitchState to:%d\n",
                m_surfaceSwitchState);
  }
}

// Reads the surface and its type from the members, so both must be set before the call. The render
// manager gets the surface alone; the decoders also get the type.
void RkPlayerThreadWorker::applyDecoderVideoSurface() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyDecoderVideoSurface, pSurface:%p, surfaceType:%s\n",
              m_videoSurface, workerSurfaceTypeName(m_videoSurfaceType));
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.videoDecoder) context.videoDecoder->setMediaCodecSurface(m_videoSurface, m_videoSurfaceType);
  }
}

void RkPlayerThreadWorker::applyRenderVideoSurface() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyRenderVideoSurface, pSurface:%p, surfaceType:%s\n",
              m_videoSurface, workerSurfaceTypeName(m_videoSurfaceType));
  if (m_videoRenderManager) m_videoRenderManager->setVideoRenderTarget(m_videoSurface);
}

// ---- apply operations -------------------------------------------------------------

void RkPlayerThreadWorker::applyPlayRate(float rate) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyPlayRate:%f", static_cast<double>(rate));
  // Raised once per call, before the loop, so every stage of every track gets the same number for
  // one rate change. With the id at 3, the next call sends 4 to the audio post-processors and to
  // the audio and video decoders. Setting the same rate again still produces a new id.
  ++m_playRateId;
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.audioPostProcess) {
      RkAudioPostProcessParams params;
      params.postProcType = RK_AUDIO_POSTPROC_SPEED;
      params.paramType = RK_AUDIO_POSTPROC_PARAM_PLAYBACK_RATE;
      params.floatValue = rate;
      // The id travels beside the rate, matching the one the decoders get below.
      params.intValues[0] = m_playRateId;
      context.audioPostProcess->applyParams(params);
    }
    if (context.audioDecoder) context.audioDecoder->setPlaybackRateAsync(rate, m_playRateId);
    if (context.videoDecoder) context.videoDecoder->setPlaybackRateAsync(rate, m_playRateId);
  }
}

void RkPlayerThreadWorker::applyAudioNormalizeVolumeParams() {
  // With no parameters stored there is nothing to push, and the post-processors are left as they
  // are.
  if (m_normalizeVolumeParams.empty()) return;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyAudioNormalizeVolumeParams params:%s",
              m_normalizeVolumeParams.c_str());
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (!context.audioPostProcess) continue;
    RkAudioPostProcessParams params;
    params.postProcType = RK_AUDIO_POSTPROC_NORMALIZE_VOLUME;
    params.paramType = RK_AUDIO_POSTPROC_PARAM_NORMALIZE_VOLUME;
    params.textValue = m_normalizeVolumeParams;
    context.audioPostProcess->applyParams(params);
  }
}

// Every mode but the combined one goes unchanged to both picture and subtitles. The member keeps
// the combined mode itself, so a later call can split it again.
void RkPlayerThreadWorker::applyVideoGravity() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyVideoGravity:%s", getRkScaleModeName(m_videoGravity));
  // "Fill, keep subtitles whole": the picture fills, the subtitles fit.
  const bool fixSubtitle = m_videoGravity == RK_SCALE_MODE_ASPECT_FILL_FIX_SUBTITLE;
  if (m_videoRenderManager)
    m_videoRenderManager->setVideoGravity(fixSubtitle ? RK_SCALE_MODE_ASPECT_FILL : m_videoGravity);
  m_subtitleAdapter.SetVideoGravity(fixSubtitle ? RK_SCALE_MODE_ASPECT_FIT : m_videoGravity);
}

// The flag is always stored, but it acts at once only while paused or prepared with no seek
// running.
void RkPlayerThreadWorker::applyContinueBufferingOnPause(bool enabled) {
  m_continueBufferingOnPause = enabled;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyContinueBufferingOnPause:%d", enabled ? 1 : 0);
  const bool idle = m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED ||
                    m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PREPARED;
  // While playing or seeking the demuxers are left alone; resuming or pausing them here would
  // interfere with that work.
  if (!idle || m_seek.state != kSeekIdle) return;
  if (enabled) {
    resumeAllDemuxers();
  } else {
    // The buffering timer is stopped before the demuxers pause, so it does not stay running over a
    // paused input.
    stopTimer(m_bufferingTimerId);
    pauseAllDemuxers();
  }
}

// ---- options ------------------------------------------------------------------------

int32_t RkPlayerThreadWorker::onSetOption(OptionBlock& block) {
  // The option id is in nParam2 and its first value in lParam1; a second value, such as the upper
  // bitrate limit, comes in lParam2. Every path returns 0, even for an unknown id, so the result
  // does not tell the sender whether the option took effect.
  const int32_t id = block.nParam2;
  const int64_t value = block.lParam1;
  switch (id) {
    case LONG0_CURRENT_PAUSE_FOR_SWITCHING_SURFACE: {
      // Without the runtime callback the duration counts as 0, which fails the test below, so the
      // surface switch is not armed.
      const int64_t durationUs = m_stageCallbacks.runtimeParams ? m_stageCallbacks.runtimeParams->getDurationUs() : 0;
      // The request takes effect only when paused, with no switch already under way and a known
      // positive duration. Otherwise it is ignored.
      if (m_playerWorkerApiState == RK_PLAYER_WORKER_STATE_PAUSED && m_surfaceSwitchState == kSurfaceSwitchNone &&
          durationUs > 0)
        m_surfaceSwitchState = kSurfaceSwitchPaused;
      return 0;
    }
    case LONG2_ADAPTIVE_LIMIT_BITRATE_RANGE:
      m_adaptiveMinBitrate = value;
      m_adaptiveMaxBitrate = block.lParam2;
      return 0;
    case LONG1_ENABLE_ADAPTIVE_SWITCH:
      m_adaptiveSwitchEnabled = value != 0;
      // The old timer is stopped whichever way the option goes, so enabling twice leaves one timer
      // running instead of two.
      stopTimer(m_adaptiveTimerId);
      if (m_adaptiveSwitchEnabled) m_adaptiveTimerId = startTimerWithThread(kAdaptiveSwitchPeriodUs, true);
      return 0;
    case LONG1_ADAPTIVE_SUPPORT_BITRATE: m_adaptiveSupportBitrate = value; return 0;
    case LONG1_CONTINUE_BUFFERING_ON_PAUSE: applyContinueBufferingOnPause(value != 0); return 0;
    case LONG0_RESET_DEMUXER_RETRY_CNT: setDemuxerOption(IRkDemuxerThreadAPI::kOptionResetRetryCount, 0); return 0;
    case LONG1_DOLBY_OUTPUT_REFERENCE_LEVEL:
      m_dolbyReferenceLevel = static_cast<int32_t>(value);
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Apply dolby output reference level:%d.", m_dolbyReferenceLevel);
      for (RkPlayerTrackContext& context : m_avThreadCtxList) {
        if (context.audioDecoder) context.audioDecoder->setAudioOutputReferenceLevelAsync(m_dolbyReferenceLevel);
      }
      return 0;
    case LONG1_AUDIO_KEEP_TONE_ON_SPEED_CHANGE: m_keepToneOnSpeedChange = value != 0; return 0;
    case LONG1_ENABLE_AUDIO_PROCESS_CALLBACK:
      // Only exactly 1 enables this: a value of 2 turns it off, whereas the options that test
      // against 0 would take 2 as on.
      m_audioProcessCallbackEnabled = value == 1;
      applyPostProcessFrameCallbacks();
      return 0;
    case LONG1_ENABLE_VIDEO_PROCESS_CALLBACK:
      m_videoProcessCallbackEnabled = value == 1;
      applyPostProcessFrameCallbacks();
      return 0;
    case LONG1_SKIP_END_TIME_MS:
      // Arrives in milliseconds and is kept in microseconds: 1500 becomes 1500000. The conversion
      // saturates, so a huge value ends at the limit instead of overflowing.
      m_skipEndTimeUs = rkSaturatingMsToUs(value);
      setDemuxerOption(IRkDemuxerThreadAPI::kOptionSkipEnd, m_skipEndTimeUs);
      return 0;
    case LONG1_USE_EXTERNAL_AVSYNC_CLOCK:
      m_useExternalAVSyncClock = value == 1;
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "applyUseExternalAVSyncClock:%s",
                  m_useExternalAVSyncClock ? "true" : "false");
      // Must follow the assignment, so that the sync parameters are set up again with the new
      // clock choice.
      initAvSyncParams();
      return 0;
    // The address travels as an integer and is only stored: no stage is told here, and the surface
    // type and the worker's own device stay as they were.
    case LONG1_VIDEO_DEVICE_INTERFACE: m_videoSurface = reinterpret_cast<void*>(static_cast<intptr_t>(value)); return 0;
    case OBJECT_DUMMY:
      // An object that is missing or of another type is passed over without an error, as in the
      // subtitle case below.
      if (auto* dummy = dynamic_cast<RkPlayerMessageParamsOptionObjectDummy*>(block.pParamsObject))
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "ObjectDummyParam, lParam1:%lld\n", rkLogInt64(dummy->value));
      return 0;
    case kOptionSubtitleRenderParams:
      if (auto* render = dynamic_cast<RkPlayerMessageParamsOptionObjectSubtitleRenderParams*>(block.pParamsObject))
        m_subtitleAdapter.SetSubtitleRenderParams(render->params);
      return 0;
    default: RK_CORE_LOG(RK_LOG_LEVEL_INFO, m_logTag.c_str(), "Unhandled option ID:%d\n", id); return 0;
  }
}

// Reaches only the demuxers that exist at this moment and keeps no copy. A value that later
// demuxers need must also be stored by the caller, as the skip-end option does.
void RkPlayerThreadWorker::setDemuxerOption(int32_t optionId, int64_t value) {
  for (RkPlayerTrackContext& context : m_avThreadCtxList) {
    if (context.demuxer) context.demuxer->setOptionLongAsync(optionId, value, 0);
  }
}
